// The access layer without a network: the document-type filter, option values, device
// identifiers, the registered-host table, and the bracket rules for faults the real library
// cannot be made to produce (a failing close, a failing date), shown with a scripted library.
#include "access.h"
#include "fixture.h"
#include "results.h"
#include "sandbox.h"

#include <platform/memory.h>
#include <platform/profile.h>

#include <cstring>

using namespace boxview;
using namespace boxview::test;

namespace
{

// Each of the five document types owns one bit of a five-bit mask (scan 1, fax 2, polling 4, email
// 8, print 16). Host documents and unknown types such as 0, 7 and -1 get bit 0, so isShown keeps
// them under every mask. For example, a fax under 0x1F & ~2 = 0x1D is hidden, while a host
// document under mask 0 is still shown.
TEST(DocumentTypeFilter, EachTypeHasItsBitAndHostDocumentsAlwaysShow)
{
    const struct {
        int32_t type;
        uint32_t bit;
    } cases[] = {{kDocScan, 1}, {kDocFax, 2}, {kDocPolling, 4}, {kDocEmail, 8}, {kDocPrint, 16},
                 {kDocHost, 0}, {0, 0},       {7, 0},           {-1, 0}};
    // Three masks are tried per type: the full mask shows every entry, while mask 0 and the full
    // mask with only the type's own bit cleared show just the entries whose bit is 0.
    for (const auto& c : cases) {
        EXPECT_EQ(typeMaskBit(c.type), c.bit) << c.type;
        DocumentEntry entry;
        entry.type = c.type;
        EXPECT_TRUE(isShown(entry, 0x1F));
        EXPECT_EQ(isShown(entry, 0), c.bit == 0) << c.type;
        EXPECT_EQ(isShown(entry, 0x1F & ~c.bit), c.bit == 0) << c.type;
    }
}

// Fresh sandbox settings give the full mask 0x1F. Switching off ShowFax and ShowPrint clears bits
// 2 and 16, leaving 0x0D. Both keys are set back to 1 at the end because the per-user settings
// file outlives this test.
TEST(DocumentTypeFilter, MaskComesFromTheSettings)
{
    Settings settings = sandboxSettings();
    EXPECT_EQ(typeMaskFromSettings(settings), 0x1Fu);
    ASSERT_TRUE(settings.setNumber(Key::ShowFax, 0));
    ASSERT_TRUE(settings.setNumber(Key::ShowPrint, 0));
    EXPECT_EQ(typeMaskFromSettings(settings), 0x1Fu & ~2u & ~16u);
    ASSERT_TRUE(settings.setNumber(Key::ShowFax, 1));
    ASSERT_TRUE(settings.setNumber(Key::ShowPrint, 1));
}

// translateOptionValue rewrites some values before MbxSetOption sees them and passes others
// through. The table pins each pair; for example, option 32790 passes 0 and 2 unchanged but turns
// 1 into 10.
TEST(Options, ValuesAreTranslatedBeforeTheLibrarySeesThem)
{
    const struct {
        int32_t option, value, passed;
    } cases[] = {
        {32790, 0, 0},  {32790, 2, 2},  {32790, 1, 10}, {32864, 2, 2}, {32864, 5, 10},
        {32791, 3, 3},  {32791, 4, 4},  {32792, 0, 10}, {32801, 1, 1}, {32801, 2, 0},
        {32801, 0, 0},  {32832, 0, 1},  {32832, 2, 14}, {32832, 1, 8}, {32833, 1, 13},
        {32833, 2, 14}, {32850, 0, 10}, {32896, 7, 7},  {32816, 3, 3}, {32912, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translateOptionValue(c.option, c.value), c.passed) << c.option << " " << c.value;
}

// A device identifier is exactly five dot-separated decimal numbers, each 0 to 255, stored in the
// first five of its 16 bytes with the rest zero. formatDeviceId writes the same text back. An
// empty string, four or six parts, 256, a letter, an empty part or a trailing space are all
// refused.
TEST(DeviceId, FiveDottedNumbersBothWays)
{
    const auto id = parseDeviceId("5.10.77.0.11");
    ASSERT_TRUE(id);
    const uint8_t expected[16] = {5, 10, 77, 0, 11};
    EXPECT_EQ(std::memcmp(id->bytes, expected, 16), 0);
    EXPECT_EQ(formatDeviceId(*id), "5.10.77.0.11");
    for (const char* bad :
         {"", "5.10.77.0", "5.10.77.0.11.2", "5.10.77.0.256", "5.a.77.0.1", "5..77.0.1", "5.1.2.3.4 "})
        EXPECT_FALSE(parseDeviceId(bad)) << bad;
}

// write replaces the whole per-user host information file, so each load in a test reads only the
// text just written; hosts_ receives the loaded table.
class HostTable : public testing::Test
{
  protected:
    void write(const std::string& text) { writeFile(settings_.path(SettingsFile::HostInfoUser), text); }
    Settings settings_ = sandboxSettings();
    std::vector<MbxHostEntry> hosts_;
};

// The count key sets how many entries there are, and the address and name lists are matched by
// position. A space-padded address is kept exactly as written. Here the count is 3 but the lists
// hold 2 items, so the third entry is empty.
TEST_F(HostTable, EntriesComeFromTheTwoListsWithTheFirstAddressPadded)
{
    write("[ROUTER]\nRegistHost_Max50=3\nIPAddress_Max50=  1.  2.  3.  4,10.77.  0. 11\n"
          "HostName_Max50=first,second\n");
    ASSERT_EQ(loadRegisteredHosts(settings_, hosts_), 0u);
    ASSERT_EQ(hosts_.size(), 3u);
    EXPECT_STREQ(hosts_[0].address, "  1.  2.  3.  4");
    EXPECT_STREQ(hosts_[0].name, "first");
    EXPECT_STREQ(hosts_[1].address, "10.77.  0. 11");
    EXPECT_STREQ(hosts_[1].name, "second");
    EXPECT_STREQ(hosts_[2].address, ""); // missing items stay empty
    EXPECT_STREQ(hosts_[2].name, "");
}

// When only the old keys are present, the table is read from them and written under the _Max50
// keys, which the two settings reads afterwards confirm.
TEST_F(HostTable, OldKeysAreCarriedOverOnce)
{
    write("[ROUTER]\nRegistHost=1\nIPAddress=192.168.  1. 20\nHostName=old\n");
    ASSERT_EQ(loadRegisteredHosts(settings_, hosts_), 0u);
    ASSERT_EQ(hosts_.size(), 1u);
    EXPECT_STREQ(hosts_[0].address, "192.168.  1. 20");
    EXPECT_STREQ(hosts_[0].name, "old");
    EXPECT_EQ(settings_.number(Key::RegistHostMax50), 1);
    EXPECT_EQ(settings_.text(Key::HostNameMax50), "old");
}

// Three files in turn: a count of 60 is capped at 50 entries, the last named "49". A count of 0
// gives an empty table and success even though an address is listed. An address with a four-digit
// part, or an empty address list, fails with code::kDiskFull.
TEST_F(HostTable, CountsAndDamagedLists)
{
    std::string many, names;
    for (int i = 0; i < 60; ++i) {
        many += (i ? "," : "") + std::string("10.0.0.") + std::to_string(i);
        names += (i ? "," : "") + std::to_string(i);
    }
    write("[ROUTER]\nRegistHost_Max50=60\nIPAddress_Max50=" + many + "\nHostName_Max50=" + names + "\n");
    ASSERT_EQ(loadRegisteredHosts(settings_, hosts_), 0u);
    EXPECT_EQ(hosts_.size(), 50u);
    EXPECT_STREQ(hosts_[49].name, "49");

    write("[ROUTER]\nRegistHost_Max50=0\nIPAddress_Max50=10.0.0.1\n");
    EXPECT_EQ(loadRegisteredHosts(settings_, hosts_), 0u);
    EXPECT_TRUE(hosts_.empty());

    write("[ROUTER]\nRegistHost_Max50=1\nIPAddress_Max50=1234.5.6.7\n");
    EXPECT_EQ(loadRegisteredHosts(settings_, hosts_), code::kDiskFull);
    write("[ROUTER]\nRegistHost_Max50=1\nIPAddress_Max50=\n");
    EXPECT_EQ(loadRegisteredHosts(settings_, hosts_), code::kDiskFull);
}

// A scripted client library: records the calls and answers as told.
struct Script {
    // Records the order of open, close, password, delete, doclist, option, hosts and hostinfo
    // calls, so tests can compare whole call sequences.
    std::vector<std::string> calls;
    // Results the scripted calls return: listResult serves both delete and doclist. dateFailsAt is
    // the document number whose date fails, with -1 meaning none.
    int32_t openResult = 0, closeResult = 0, listResult = 0, dateFailsAt = -1;
    int32_t documents = 0;
    std::vector<std::string> diskPaths;
};
// The scripted entries are lambdas that capture nothing, so they reach the script only through
// this global; Bracket::SetUp resets it before each test.
Script gScript;

ClientApi scriptedClient()
{
    // Value-initialisation leaves every entry these tests do not script empty.
    ClientApi api{};
    api.MbxOpen = []() -> int32_t {
        gScript.calls.push_back("open");
        return gScript.openResult;
    };
    api.MbxClose = []() -> int32_t {
        gScript.calls.push_back("close");
        return gScript.closeResult;
    };
    api.MbxSetPassword = [](const char*) -> int32_t {
        gScript.calls.push_back("password");
        return 0;
    };
    // Every path passed in is recorded, including the kept path set back afterwards; only paths
    // starting with '/' are accepted.
    api.MbxSetDiskPath = [](const char* path) -> int32_t {
        gScript.diskPaths.push_back(path);
        return path[0] == '/' ? 0 : MBX_E_PATH;
    };
    api.MbxDocDelete = [](const MbxDeviceId*, int32_t, int32_t) -> int32_t {
        gScript.calls.push_back("delete");
        return gScript.listResult;
    };
    api.MbxDocList = [](const MbxDeviceId*, int32_t, PfMemory* list, int32_t* count) -> int32_t {
        gScript.calls.push_back("doclist");
        *list = 0;
        *count = 0;
        // On a scripted failure, or with no documents, the list handle stays 0 with count 0.
        // Otherwise a zero-filled block is allocated holding documents numbered 1 to n, each of
        // fax type.
        if (gScript.listResult != 0 || gScript.documents == 0)
            return gScript.listResult;
        *list = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, sizeof(MbxDocEntry) * gScript.documents);
        auto* docs = static_cast<MbxDocEntry*>(pfGlobalLock(*list));
        for (int32_t i = 0; i < gScript.documents; ++i) {
            docs[i].docId = i + 1;
            docs[i].docType = kDocFax;
            std::strcpy(docs[i].otherParty, "Sender");
        }
        pfGlobalUnlock(*list);
        *count = gScript.documents;
        return 0;
    };
    // Only document dateFailsAt fails, with a timeout. Every other document gets a date whose day
    // is its number, so document 2 ends in "/02".
    api.MbxGetDocDate = [](const MbxDeviceId*, int32_t, int32_t doc, char* text, int32_t size) -> int32_t {
        if (doc == gScript.dateFailsAt)
            return MBX_E_TIMEOUT;
        std::snprintf(text, static_cast<size_t>(size), "2026/12/%02d", doc);
        return 0;
    };
    // Only document 2 is reported as held locally.
    api.MbxInqLocal = [](int32_t* flag, const MbxDeviceId*, int32_t, int32_t doc, int32_t) -> int32_t {
        *flag = doc == 2;
        return 0;
    };
    api.MbxSetOption = [](int32_t option, int32_t value) -> int32_t {
        gScript.calls.push_back("option " + std::to_string(option) + "=" + std::to_string(value));
        return 0;
    };
    api.MbxSetHostsFile = [](const char* path) -> int32_t {
        gScript.calls.push_back(std::string("hosts '") + path + "'");
        return 0;
    };
    // The recorded call carries the count and, when a table is passed, the name of its last entry,
    // so a test can see both the size and the end of the table handed over.
    api.MbxSetHostInfo = [](PfMemory table, int32_t count) -> int32_t {
        std::string call = "hostinfo " + std::to_string(count);
        if (table != 0) {
            call += std::string(" ") + static_cast<MbxHostEntry*>(pfGlobalLock(table))[count - 1].name;
            pfGlobalUnlock(table);
        }
        gScript.calls.push_back(call);
        return 0;
    };
    // Always answers with one zeroed device and success, so listDevices can only fail here through
    // its close.
    api.MbxDeviceList = [](PfMemory* list, int32_t* count) -> int32_t {
        gScript.calls.push_back("devicelist");
        *list = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, sizeof(MbxDeviceEntry));
        *count = 1;
        return 0;
    };
    return api;
}

// access_ keeps "/kept/store" as the disk path it sets back after probing another folder.
class Bracket : public testing::Test
{
  protected:
    void SetUp() override { gScript = Script{}; }
    ClientApi api_ = scriptedClient();
    Settings settings_ = sandboxSettings();
    MailboxAccess access_{api_, settings_, "/kept/store"};
    DeviceEntry device_;
    std::vector<DocumentEntry> docs_;
};

// The password is set before the session opens, and the list and its conversion happen between one
// open and one close. docs_[1] is document 2: its date ends in day 02 and its local flag is 1,
// because only document 2 is scripted as local.
TEST_F(Bracket, DocumentsAreConvertedInsideOneOpenAndClose)
{
    gScript.documents = 3;
    EXPECT_EQ(access_.fetchDocuments(device_, 1, "pw", docs_), 0u);
    EXPECT_EQ(gScript.calls, (std::vector<std::string>{"password", "open", "doclist", "close"}));
    ASSERT_EQ(docs_.size(), 3u);
    EXPECT_EQ(docs_[1].number, 2);
    EXPECT_EQ(docs_[1].date, "2026/12/02");
    EXPECT_EQ(docs_[1].otherParty, "Sender");
    EXPECT_EQ(docs_[1].local, 1);
    EXPECT_EQ(docs_[0].local, 0);
}

// The third date fails while the close fails as well; the timeout, as the earlier failure, is the
// one returned, and the close is still made.
TEST_F(Bracket, FirstFailureWinsAndTheSessionIsStillClosed)
{
    gScript.documents = 3;
    gScript.dateFailsAt = 3;
    gScript.closeResult = MBX_E_OTHER;
    EXPECT_EQ(access_.fetchDocuments(device_, 1, "pw", docs_), code::kTimeout);
    EXPECT_EQ(gScript.calls.back(), "close");
    EXPECT_EQ(docs_.size(), 2u); // the entries converted before the failure stay

    // Here the delete succeeds, so the close's network failure becomes the result.
    gScript = Script{};
    gScript.closeResult = MBX_E_NETWORK;
    EXPECT_EQ(access_.deleteDocument(device_, 1, 4), code::kNetwork); // the close's own failure
    EXPECT_EQ(gScript.calls, (std::vector<std::string>{"open", "delete", "close"}));

    gScript = Script{};
    // A failed open stops at once: no delete and no close follow, and docs_ from the previous
    // block is left as it was.
    gScript.openResult = MBX_E_NOT_STARTED;
    EXPECT_EQ(access_.deleteDocument(device_, 1, 4), code::kServiceStopped);
    EXPECT_EQ(gScript.calls, (std::vector<std::string>{"open"}));
    EXPECT_TRUE(docs_.size() == 2u);

    gScript = Script{};
    // A password refusal from the list empties docs_ and still closes the session.
    gScript.listResult = MBX_E_PASSWORD;
    EXPECT_EQ(access_.fetchDocuments(device_, 1, "bad", docs_), code::kWrongPassword);
    EXPECT_TRUE(docs_.empty());
    EXPECT_EQ(gScript.calls.back(), "close");
}

// A probe sets the candidate path, then sets the kept path back, so two paths are recorded even
// when the candidate is refused. One slash plus 144 characters (145 in all) is accepted; one more
// is refused before any library call.
TEST_F(Bracket, FolderProbeRestoresTheKeptPathAndRefusesLongPaths)
{
    EXPECT_EQ(access_.probeFolder("relative"), code::kInvalidPath);
    EXPECT_EQ(gScript.diskPaths, (std::vector<std::string>{"relative", "/kept/store"}));
    gScript.diskPaths.clear();
    EXPECT_EQ(access_.probeFolder("/" + std::string(144, 'a')), 0u); // 145 characters
    EXPECT_EQ(gScript.diskPaths.size(), 2u);
    gScript.diskPaths.clear();
    EXPECT_EQ(access_.probeFolder("/" + std::string(145, 'a')), code::kInvalidPath);
    EXPECT_TRUE(gScript.diskPaths.empty()); // refused before the library is called
}

// listDevices hands the settings over in a fixed order (two options, the hosts file, the host
// table) before open, devicelist and close. With the sandbox settings, the hosts path is empty, no
// hosts are passed and option 32896 is 1.
TEST_F(Bracket, LookupPreparationHandsTheNetworkSettingsOver)
{
    const std::string dialog = settings_.path(SettingsFile::DialogUser);
    writeFile(settings_.path(SettingsFile::HostInfoUser),
              "[ROUTER]\nRegistHost_Max50=2\nIPAddress_Max50=10.0.0.1,10.0.0.2\nHostName_Max50=a,b\n");
    // Registered hosts stay out while the router switch is off.
    std::vector<DeviceEntry> devices;
    EXPECT_EQ(access_.listDevices(devices), 0u);
    EXPECT_EQ(gScript.calls, (std::vector<std::string>{"option 32801=0", "hosts ''", "hostinfo 0",
                                                       "option 32896=1", "open", "devicelist", "close"}));
    EXPECT_EQ(devices.size(), 1u);

    // Switching TableType and RouterSwitch on and SearchLocalDevice off changes option 32801 to 1,
    // hands over a hosts file and the two registered hosts ending in "b", and turns option 32896
    // to 0.
    ASSERT_EQ(pfWriteProfileString(dialog.c_str(), "NET-LOCAL", "TableType", "1"), 1);
    ASSERT_EQ(pfWriteProfileString(dialog.c_str(), "ROUTER", "RouterSwitch", "1"), 1);
    ASSERT_EQ(pfWriteProfileString(dialog.c_str(), "SearchLocalDevice", "Switch", "0"), 1);
    gScript = Script{};
    gScript.closeResult = MBX_E_OTHER;
    EXPECT_EQ(access_.listDevices(devices), code::kOther);
    EXPECT_EQ(gScript.calls, (std::vector<std::string>{"option 32801=1", "hosts '/etc/hosts'", "hostinfo 2 b",
                                                       "option 32896=0", "open", "devicelist", "close"}));
    EXPECT_TRUE(devices.empty()); // a failed close leaves the list empty
    // The three keys are written back to 0, 0 and 1, since the per-user dialog file is shared with
    // later tests.
    pfWriteProfileString(dialog.c_str(), "NET-LOCAL", "TableType", "0");
    pfWriteProfileString(dialog.c_str(), "ROUTER", "RouterSwitch", "0");
    pfWriteProfileString(dialog.c_str(), "SearchLocalDevice", "Switch", "1");
}

} // namespace
