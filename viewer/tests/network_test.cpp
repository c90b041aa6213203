// The access layer end to end: the viewer binds the real common and client libraries by name,
// which reach a simulated scanner through the real driver and lookup service.
#include "access.h"
#include "binding.h"
#include "results.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>
#include <utility>

#include "harness.h"
#include "templates.h"

#include <platform/windows.h>

namespace fs = std::filesystem;
using namespace boxview;
using namespace slmtest;

namespace
{

const char* kDialogSettings = "[LocalBroadCast]\nTimeout=1\n"
                              "[Target]\nTargetName1=Sim Office\nTargetAlias1=OFFICE\n";

const char* kScanner = R"([scanner]
product = Sim Office
address = 10.77.0.11
functional_unit = 7
list_entries = 2
chunk_size = 65536
[mailbox.1]
number = 1
name = Intake
[mailbox.1.document.1]
sample = fax-mh-standard
id = 1
[mailbox.1.document.2]
sample = scan-tiff-grey-a4-200
id = 2
[mailbox.1.document.3]
sample = scan-jpeg-colour-a4-300
id = 3
[mailbox.2]
number = 2
name = Accounts
password = 4711
[mailbox.2.document.1]
sample = fax-mh-fine
id = 1
pages = 1
)";

class ViewerNet : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        writeSettings(kDialogSettings);
        service_ = std::make_unique<Child>(startService());
    }
    static void TearDownTestSuite() { service_.reset(); }

    void SetUp() override
    {
        if (std::getenv("SCANNERSIM") == nullptr)
            GTEST_SKIP() << "the scanner simulator is not built";
        ASSERT_EQ(common_.bind(kCommonLibraryName), 0u);
        ASSERT_EQ(client_.bind(kClientLibraryName), 0u);
        settings_ = std::make_unique<Settings>(SettingsPlace::fromCommon(common_.api()));
        store_ = sandboxRoot() + "/store";
        ASSERT_EQ(client_.api().MbxInitialize(store_.c_str()), MBX_OK);
        access_ = std::make_unique<MailboxAccess>(client_.api(), *settings_, store_);
        const std::string config = sandboxRoot() + "/sim1.ini";
        std::ofstream(config) << kScanner;
        ASSERT_NO_THROW(scanner_ = startSimulator(1, config, sandboxRoot() + "/sim1.log"));
    }
    void TearDown() override
    {
        access_.reset();
        if (client_.loaded())
            client_.api().MbxEnd();
        client_.unload();
        common_.unload();
        scanner_.stop();
    }

    static std::unique_ptr<Child> service_;
    CommonLibrary common_;
    ClientLibrary client_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<MailboxAccess> access_;
    std::string store_;
    Child scanner_;
};

std::unique_ptr<Child> ViewerNet::service_;

TEST_F(ViewerNet, ListsScannersOpensAProtectedMailboxAndDeletes)
{
    std::vector<DeviceEntry> devices;
    ASSERT_EQ(access_->listDevices(devices), 0u);
    const auto found = std::find_if(devices.begin(), devices.end(), [](const DeviceEntry& d) {
        return formatDeviceId(d.id) == "5.10.77.0.11";
    });
    ASSERT_NE(found, devices.end()) << devices.size() << " scanners listed";
    EXPECT_EQ(found->productName, "Sim Office");
    EXPECT_EQ(found->localNetwork, 1);

    // A saved or handed-over address becomes a complete entry again.
    DeviceEntry device;
    device.id = *parseDeviceId("5.10.77.0.11");
    ASSERT_EQ(access_->refreshDevice(device), 0u);
    EXPECT_EQ(device.productName, "Sim Office");
    EXPECT_EQ(device.displayName, found->displayName);
    EXPECT_EQ(device.deviceType, found->deviceType);

    std::vector<DocumentEntry> docs;
    EXPECT_EQ(access_->fetchDocuments(device, 2, "1234", docs), code::kWrongPassword);
    EXPECT_TRUE(docs.empty());
    ASSERT_EQ(access_->fetchDocuments(device, 2, "4711", docs), 0u);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].pages, 1);
    EXPECT_FALSE(docs[0].date.empty());

    ASSERT_EQ(access_->fetchDocuments(device, 1, "", docs), 0u);
    ASSERT_EQ(docs.size(), 3u); // more than one list message (two entries each)
    EXPECT_EQ(docs[1].number, 2);
    EXPECT_EQ(docs[1].local, 0);
    ASSERT_EQ(access_->deleteDocument(device, 1, 2), 0u);
    ASSERT_EQ(access_->fetchDocuments(device, 1, "", docs), 0u);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].number, 1);
    EXPECT_EQ(docs[1].number, 3);

    EXPECT_EQ(access_->fetchDocuments(device, 9, "", docs), code::kInvalidMailbox);
}

TEST_F(ViewerNet, AnUnknownScannerIsNotFound)
{
    DeviceEntry device;
    device.id = *parseDeviceId("5.10.77.0.99");
    const uint32_t rc = access_->refreshDevice(device);
    EXPECT_NE(rc, 0u);
    EXPECT_TRUE(isListed(rc)) << std::hex << rc;
}

// The program itself starts up completely against the running lookup service: libraries bound,
// environment checked, client library initialised and the service probed.
TEST_F(ViewerNet, TheProgramStartsUpAndWithoutADisplaySaysSo)
{
    // The client library keeps other processes out while it is initialised: end this one's.
    access_.reset();
    client_.api().MbxEnd();
    client_.unload();
    const fs::path install = fs::path(sandboxRoot()) / "install";
    boxview::test::installSettingsTemplates(install);
    const std::string err = sandboxRoot() + "/viewer.err";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                std::string(std::getenv("BOXVIEW_PROGRAM")) + " 2>" + err;
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("no display to show the windows on"), std::string::npos) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a shell command; its standard output and exit status.
std::pair<std::string, int> run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {out, -1};
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    const int status = pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The companion program's stand-in starts the viewer with "/p" and its id: the viewer takes the
// hand-over and releases the companion when it ends; a number that is not the published id is
// refused.  A second viewer started while one runs brings that one forward and ends at once.
TEST_F(ViewerNet, TheCompanionStandInAndASecondStart)
{
    access_.reset();
    client_.api().MbxEnd();
    client_.unload();
    const fs::path install = fs::path(sandboxRoot()) / "install";
    boxview::test::installSettingsTemplates(install);
    const std::string viewer = std::getenv("BOXVIEW_PROGRAM");
    const std::string companion = std::getenv("PWCOMPANION");
    const std::string headless = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";

    auto [out, status] =
        run(headless + companion + " --window 0 -- " + viewer + " 2>" + sandboxRoot() + "/c1.err");
    EXPECT_NE(out.find("ended=signalled"), std::string::npos) << out;
    EXPECT_NE(out.find("viewer-status=1"), std::string::npos) << out; // no display for its windows

    std::tie(out, status) = run(headless + companion + " --id 1 -- " + viewer + " 2>&1");
    EXPECT_NE(out.find("boxview: Andere Fehler: Fehler"), std::string::npos) << out;
    EXPECT_NE(out.find("ended=signalled"), std::string::npos) << out;

    // The first viewer shows its scanner selection window on the offscreen platform and waits.
    const std::string log = sandboxRoot() + "/first.err";
    Child first("/bin/sh", {"sh", "-c", "QT_QPA_PLATFORM=offscreen exec " + viewer + " 2>" + log});
    bool shown = false;
    for (int i = 0; i < 600 && !shown; ++i) {
        shown = pfFindWindow("QvnViewerWindow", nullptr, nullptr) != 0;
        if (!shown)
            usleep(100 * 1000);
    }
    ASSERT_TRUE(shown) << readFile(log);
    std::tie(out, status) = run(headless + viewer + " 2>&1");
    EXPECT_EQ(status, 0) << out; // the second start found the first and ended at once
    EXPECT_EQ(out, "");
    EXPECT_EQ(first.wait(std::chrono::milliseconds(0)), -1) << readFile(log); // the first one still runs
    first.stop();
}

} // namespace
