// main.cpp - entry of the data source's tests: a private sandbox (registry stand-in, install folder
// with the settings templates, per-user folders, named objects), then the fixture's helpers.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "manifest.h"

namespace fs = std::filesystem;

namespace twaintest
{

namespace
{

// When this variable is set, the process is the re-executed one and the sandbox already exists.
constexpr const char* kRootVariable = "TWAIN_TEST_SANDBOX";
// Root of the sandbox; it is empty until main sets it in the second run.
std::string gSandbox;
int gCopies = 0;

// Pairs of template name and working name; main copies each template into install under both
// names.
constexpr const char* kTemplates[][2] = {
    {"QVNDLG12.IN_", "QVNDLG12.ini"}, {"QVN1CP12.IN_", "QVN1CP12.ini"}, {"QVN2CP12.IN_", "QVN2CP12.ini"},
    {"QvnHInfo.tx_", "QvnHInfo.txt"}, {"QVNUTL12.IN_", "QVNUTL12.ini"}, {"QVNDEV12.IN_", "QVNDEV12.ini"},
};

} // namespace

// Returns the root that main set; the tests call it only after that.
const std::string& sandbox()
{
    return gSandbox;
}

// Reads the manifest from PW_SAMPLES_DIR on every call, finds the document by name and its 1-based
// page, and copies that page's file into the sandbox. The page information then points at the
// copy. A missing variable, an unknown name or a page out of range records a non-fatal failure and
// returns zeroed information.
ScnPageInfo samplePage(const std::string& name, int page)
{
    const char* samples = std::getenv("PW_SAMPLES_DIR");
    ScnPageInfo info{};
    if (samples == nullptr) {
        ADD_FAILURE() << "PW_SAMPLES_DIR names the build's sample documents";
        return info;
    }
    std::ifstream in(fs::path(samples) / sampledocs::kManifestFileName);
    const sampledocs::Manifest manifest = sampledocs::readManifest(in);
    for (const sampledocs::DocumentRecord& doc : manifest.documents) {
        if (doc.name != name)
            continue;
        // Page 0 or a page past the end, for example page 4 of a three-page document, leaves the
        // loop and reaches the failure below.
        if (page < 1 || static_cast<size_t>(page) > doc.pages.size())
            break;
        const sampledocs::PageRecord& p = doc.pages[static_cast<size_t>(page) - 1];
        // The counter is incremented before use, so the first copy is "1-...".
        const fs::path copy = fs::path(gSandbox) / "pages" / (std::to_string(++gCopies) + "-" + p.file);
        fs::create_directories(copy.parent_path());
        fs::copy_file(fs::path(samples) / p.file, copy);
        // The path is truncated if it is longer than fileName.
        std::snprintf(info.fileName, sizeof info.fileName, "%s", copy.c_str());
        info.deviceType = 1;
        info.dataFormat = static_cast<uint16_t>(p.format);
        info.docKind = static_cast<uint16_t>(doc.kind);
        info.xResolution = static_cast<uint16_t>(p.xdpi);
        info.yResolution = static_cast<uint16_t>(p.ydpi);
        info.width = static_cast<uint32_t>(p.width);
        info.height = static_cast<uint32_t>(p.height);
        info.compression = static_cast<uint16_t>(p.compression);
        return info;
    }
    ADD_FAILURE() << "no sample " << name << " page " << page;
    return info;
}

// Rebuilds the shared state a test depends on: the driver script with one scanner at octet 11,
// which matches the address enterState selects, plus empty shown messages, no selection, an empty
// manager log, an attached source and fresh settings files.
void SourceTest::SetUp()
{
    *standinScript() = standin::Script{};
    standinScript()->devices = {scanner(11)};
    scansource::shownMessages().clear();
    scansource::clearSelection();
    // The log is truncated so notices() sees only this test's notices.
    std::ofstream(gSandbox + "/dsm.log", std::ios::trunc).close();
    // A failed attach ends SetUp here, before the settings files are copied.
    ASSERT_TRUE(scansource::attach());
    // Every test starts from the installed capability, dialog and host files.
    for (const auto& [installed, index] :
         {std::pair{"QVN1CP12.IN_", TEVCOM_INI_CAPABILITY}, std::pair{"QVNDLG12.IN_", TEVCOM_INI_DIALOG},
          std::pair{"QvnHInfo.tx_", TEVCOM_INI_HOST_INFO}})
        fs::copy_file(gSandbox + "/install/" + installed, scansource::settingsFile(index),
                      fs::copy_options::overwrite_existing);
    // A non-zero Id is required, because an origin with identifier 0 is refused as no application.
    app_ = TW_IDENTITY{};
    app_.Id = 17;
    std::snprintf(app_.ProductName, sizeof app_.ProductName, "tester");
}

// Also called in the middle of Hostile tests just before SetUp; detaching first lets the next
// attach start from nothing.
void SourceTest::TearDown()
{
    scansource::detach();
    scansource::clearSelection();
}

TW_UINT16 SourceTest::condition()
{
    // Pre-filled with 0xFFFF, so a status the source never writes cannot pass for TWCC_SUCCESS,
    // which is 0.
    TW_STATUS status{0xFFFF, 0xFFFF};
    EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    return status.ConditionCode;
}

// The identity comes from the source itself and is then given Id 99 before opening; identity_
// keeps it for a later MSG_CLOSEDS.
void SourceTest::open()
{
    identity_ = TW_IDENTITY{};
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity_), TWRC_SUCCESS);
    identity_.Id = 99;
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity_), TWRC_SUCCESS);
}

void SourceTest::enable()
{
    // ShowUI 1, ModalUI 0, and no parent window.
    TW_USERINTERFACE ui{1, 0, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
}

void SourceTest::pumpEvents()
{
    // Stops at the first answer other than TWRC_DSEVENT, and after 16 rounds at most, so a source
    // that answers TWRC_DSEVENT forever cannot hang the test.
    TW_EVENT event{};
    for (int i = 0; i < 16 && call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT; ++i) {
    }
}

// Each step builds on the one before: script and selection, then open, then enable, then events
// until transfer-ready. Levels below kOpen do nothing.
void SourceTest::enterState(int32_t wanted, int pages, const char* sample)
{
    if (wanted < scansource::kOpen)
        return;
    // Document id 3 matches the {3} in the selection below, so the enabled source imports exactly
    // this document.
    script().docs = {document(3, pages, "Bericht")};
    for (int p = 1; p <= pages; ++p)
        script().pages.push_back({SCN_OK, samplePage(sample, p)});
    // Selects the address of the scripted scanner and document 3.
    scansource::setSelection({"10.77.0.11", 1, "", {3}, 0});
    open();
    if (wanted < scansource::kEnabled)
        return;
    enable();
    if (wanted < scansource::kTransferReady)
        return;
    pumpEvents();
    // Pumping must reach transfer-ready; kTransferring is then set directly, because only a failed
    // conversion would leave the source there.
    ASSERT_EQ(state(), scansource::kTransferReady);
    if (wanted == scansource::kTransferring)
        scansource::source().state = scansource::kTransferring;
}

// Keeps the second word of each log line, oldest first; an empty line adds an empty string.
std::vector<std::string> SourceTest::notices()
{
    std::vector<std::string> out;
    std::ifstream in(gSandbox + "/dsm.log");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string entry, name;
        words >> entry >> name;
        out.push_back(name);
    }
    return out;
}

SourceTest::Container SourceTest::capability(TW_UINT16 msg, TW_UINT16 cap)
{
    Container c;
    // The container type and handle start as 0 and null; the source must fill in both.
    TW_CAPABILITY data{cap, 0, nullptr};
    c.rc = call(DG_CONTROL, DAT_CAPABILITY, msg, &data);
    c.conType = data.ConType;
    // Only a successful answer has a container. Its whole block is copied, then unlocked and freed
    // here.
    if (c.rc == TWRC_SUCCESS) {
        const PfMemory block = pfMemoryOf(data.hContainer);
        const auto* p = static_cast<const uint8_t*>(pfGlobalLock(block));
        EXPECT_NE(p, nullptr);
        if (p != nullptr)
            c.bytes.assign(p, p + pfGlobalSize(block));
        pfGlobalUnlock(block);
        pfGlobalFree(block);
    }
    return c;
}

TW_UINT16 SourceTest::setOneValue(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value)
{
    // A zero-filled block exactly the size of TW_ONEVALUE. After the call, whatever handle
    // data.hContainer holds is freed.
    const PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, sizeof(TW_ONEVALUE));
    auto* one = static_cast<TW_ONEVALUE*>(pfGlobalLock(block));
    one->ItemType = type;
    one->Item = value;
    pfGlobalUnlock(block);
    TW_CAPABILITY data{cap, TWON_ONEVALUE, twHandleOf(block)};
    const TW_UINT16 rc = call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &data);
    pfGlobalFree(pfMemoryOf(data.hContainer));
    return rc;
}

// Returns "" for a missing key; values of 1024 characters or more are truncated.
std::string SourceTest::capFile(const char* section, const char* key)
{
    char out[1024] = {};
    pfGetProfileString(scansource::settingsFile(TEVCOM_INI_CAPABILITY).c_str(), section, key, "", out,
                       sizeof out);
    return out;
}

} // namespace twaintest

// First run: builds the sandbox, sets the overrides, and re-executes itself. Second run: runs the
// tests and removes the sandbox.
int main(int argc, char** argv)
{
    // The platform layer reads its PWL_ overrides when it is loaded: set them, then start again.
    if (std::getenv(twaintest::kRootVariable) == nullptr) {
        // mkdtemp replaces the Xs in place, so `pattern` then holds the path it created.
        char pattern[] = "/tmp/twain-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return 1;
        const fs::path root = pattern;
        for (const char* d : {"objects", "config", "install", "docs", "store"})
            fs::create_directories(root / d);
        for (const auto& t : twaintest::kTemplates) {
            fs::copy_file(fs::path(TWAIN_TEMPLATE_DIR) / t[0], root / "install" / t[0]);
            fs::copy_file(fs::path(TWAIN_TEMPLATE_DIR) / t[0], root / "install" / t[1]);
        }
        std::ofstream(root / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12]\n"
                                             << "InstallPath=" << (root / "install").string() << "\n"
                                             << "SlmdInstalledMode=dword:0\n";
        setenv("PWL_REGISTRY_FILE", (root / "registry.ini").c_str(), 1);
        setenv("PWL_OBJECT_DIR", (root / "objects").c_str(), 1);
        setenv("PWL_APPDATA_DIR", (root / "config").c_str(), 1);
        setenv("PWL_DOCUMENTS_DIR", (root / "docs").c_str(), 1);
        setenv("PWL_USER_NAME", "tester", 1);
        setenv("PWL_OS_VERSION", "2.5.2", 1);
        setenv("TWAINDSM_LOG", (root / "dsm.log").c_str(), 1);
        // Makes sure a selection file from the calling environment cannot reach the source under
        // test.
        unsetenv("PW_TWAIN_SELECTION");
        // Setting the root variable sends the re-executed process into the second branch.
        setenv(twaintest::kRootVariable, pattern, 1);
        // execv replaces this process with the same program and arguments, so the overrides are
        // present from the start; it returns only on failure, hence 127.
        execv("/proc/self/exe", argv);
        return 127;
    }
    twaintest::gSandbox = std::getenv(twaintest::kRootVariable);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    // Errors are ignored, so a half-removed sandbox does not change the test result.
    fs::remove_all(twaintest::gSandbox, ignored);
    return status;
}
