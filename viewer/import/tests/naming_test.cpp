// The base name of an imported document, the cleaning of its automatic name part, and when and
// how late the document list is fetched again after an import.
#include "importer.h"

#include "fixture.h"
#include "results.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace boxview;
using namespace boxview::test;

namespace
{

class Naming : public testing::Test
{
  protected:
    // client_ is declared before access_, so it exists when access_ is constructed with it;
    // members are initialised in declaration order.
    Naming()
        : settings_(sandboxSettings()), access_(client_, settings_, "/"),
          reporter_(boundCommon(), settings_, sink_)
    {
        folder_ = sandboxRoot() + "/import";
        fs::create_directories(folder_);
        view_.importFolder = folder_;
        // The address part of this id appears in names as 192168001010.
        device_.id = *parseDeviceId("5.192.168.1.10");
        device_.productName = "Sim Office";
    }

    ImportContext context()
    {
        return ImportContext{boundCommon(), client_, access_, settings_, reporter_, "title",
                             nullptr,       device_, 7,       view_,     import_,   {}};
    }

    // The base name's part after the folder, or the error.
    std::string nameOf(const DocumentEntry& entry, uint32_t* rc = nullptr)
    {
        // Returns the part after "folder/", or an empty string when buildBaseName fails; the error
        // goes to *rc when asked for.
        ImportContext ctx = context();
        std::string base;
        const uint32_t result = buildBaseName(ctx, entry, base);
        if (rc != nullptr)
            *rc = result;
        if (result != 0)
            return {};
        const std::string& folder = view_.importFolder;
        EXPECT_EQ(base.rfind(folder + "/", 0), 0u) << base;
        return base.substr(folder.size() + 1);
    }

    ClientApi client_{};
    Settings settings_;
    MailboxAccess access_;
    RecordingSink sink_;
    ErrorReporter reporter_;
    DeviceEntry device_;
    ViewSettings view_;
    ImportSettings import_;
    std::string folder_;
};

// The default date gives "0701291759" in the name: year, month, day, hour and minute, two digits
// each.
DocumentEntry document(int32_t type, std::string name, std::string otherParty,
                       std::string date = "2007/01/29 17:59")
{
    DocumentEntry entry;
    entry.number = 123;
    entry.type = type;
    entry.name = std::move(name);
    entry.otherParty = std::move(otherParty);
    entry.date = std::move(date);
    return entry;
}

TEST_F(Naming, BaseNamesFollowTheNamingRule)
{
    // The tail of every name: address, ten-digit document number, date. A name part, when there is
    // one, comes before it followed by "-".
    const std::string tail = "192168001010-0000000123-0701291759";
    struct Case {
        const char* what;
        DocumentEntry entry;
        int32_t naming;
        const char* user;
        std::string expected;
    };
    // With naming 0, scans and polling documents take their name and faxes and e-mails their other
    // party (trimmed), while host documents take no part. With naming 1 the user string is used.
    // An empty part leaves the bare tail. The scanner's own date form yields twelve digits, with
    // seconds.
    const Case cases[] = {
        {"scan by its name", document(kDocScan, "Angebot", "Panel"), 0, "", "Angebot-" + tail},
        {"document for polling by its name", document(kDocPolling, "Abruf", ""), 0, "", "Abruf-" + tail},
        {"forbidden character", document(kDocScan, "a:b", ""), 0, "", "a_b-" + tail},
        {"blanks only", document(kDocScan, "   ", ""), 0, "", tail},
        {"fax by the other party", document(kDocFax, "Angebot", " 0301234567 "), 0, "", "0301234567-" + tail},
        {"e-mail by the other party", document(kDocEmail, "x", "Müller"), 0, "", "Müller-" + tail},
        {"host document: no part", document(kDocHost, "Angebot", "Panel"), 0, "", tail},
        {"user-defined", document(kDocScan, "Angebot", ""), 1, "Kunde", "Kunde-" + tail},
        {"user-defined, empty", document(kDocScan, "Angebot", ""), 1, "", tail},
        {"user-defined, hand-edited separator", document(kDocScan, "", ""), 1, "../x", ".._x-" + tail},
        {"scanner's date form", document(kDocScan, "", "", "'26/11/02 09:07:13"), 0, "",
         "192168001010-0000000123-261102090713"},
    };
    for (const Case& c : cases) {
        import_.naming = c.naming;
        import_.userString = c.user;
        EXPECT_EQ(nameOf(c.entry), c.expected) << c.what;
    }
    EXPECT_TRUE(sink_.shown.empty());
}

TEST_F(Naming, ANamePartThatCannotBeAFileNameIsDroppedWithALogLine)
{
    const std::string log = reporter_.logPath();
    fs::remove(log);
    // A 300-character name part is dropped and the name falls back to the tail. Nothing is shown,
    // but a log line records the product, mailbox 7, document 123 and the reason.
    EXPECT_EQ(nameOf(document(kDocScan, std::string(300, 'n'), "")), "192168001010-0000000123-0701291759");
    const std::string line = readFile(log);
    EXPECT_NE(line.find(",Sim Office,7,123,8000008c,Ungültige Zeichen"), std::string::npos) << line;
    EXPECT_TRUE(sink_.shown.empty());
    // The try-out file is gone again.
    for (const auto& e : fs::directory_iterator(fs::path(log).parent_path()))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(Naming, AnUnusableImportFolderIsAnInvalidPath)
{
    // The longest folder the rule accepts, and one more character.
    std::string longest = sandboxRoot() + "/";
    // Pads the folder to exactly 145 characters; this assumes the sandbox root and its slash take
    // no more than that.
    longest += std::string(145 - longest.size(), 'L');
    ASSERT_EQ(longest.size(), 145u);
    fs::create_directories(longest);
    fs::create_directories(longest + "L");
    const std::string file = sandboxRoot() + "/plain-file";
    writeFile(file, "x");

    // Only the 145-character folder is accepted. A folder one character longer, an empty one, a
    // missing one, and a path below a plain file are all invalid paths.
    const std::pair<std::string, uint32_t> cases[] = {
        {longest, code::kSuccess},
        {longest + "L", code::kInvalidPath},
        {"", code::kInvalidPath},
        {sandboxRoot() + "/missing", code::kInvalidPath},
        {file + "/below-a-file", code::kInvalidPath},
    };
    for (const auto& [folder, expected] : cases) {
        view_.importFolder = folder;
        uint32_t rc = 0;
        nameOf(document(kDocScan, "x", ""), &rc);
        EXPECT_EQ(rc, expected) << folder;
    }
}

TEST(CleanNamePart, KeepsUtf8AndReplacesWhatCannotStandInAFileName)
{
    // Surrounding blanks are trimmed. Each forbidden character, control character and byte of
    // invalid UTF-8 becomes one '_', so the two-byte overlong sequence gives "__"; valid UTF-8
    // such as "ü" or "€" is kept.
    const std::pair<std::string, std::string> cases[] = {
        {"  a:b  ", "a_b"},
        {"Grüße € 5", "Grüße € 5"},
        {"a*b?c\"d<e>f|g\\h/i", "a_b_c_d_e_f_g_h_i"},
        {"\tx\x7fy", "_x_y"},
        {"\xff\xfe"
         "A",
         "__A"},
        {"ab\xc3", "ab_"},            // sequence cut off at the end
        {"\xc0\xaf", "__"},           // overlong "/"
        {"\xed\xa0\x80", "___"},      // surrogate
        {"\xf4\x90\x80\x80", "____"}, // above U+10FFFF
        {"   ", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cleanNamePart(in), out) << in;
}

TEST(RefreshAfterImport, TheNoRefreshCodesKeepTheList)
{
    // Result codes after which the document list is kept as it is.
    for (uint32_t c :
         {0x80000002u, 0x80000004u, 0x80000005u, 0x80000006u, 0x80000007u, 0x8000000Au, 0x80000011u,
          0x80000013u, 0x80000014u, 0x80000017u, 0x80000022u, 0x80000023u, 0x80000030u, 0x80000055u})
        EXPECT_FALSE(refreshAfterImport(c)) << std::hex << c;
    // Result codes after which the list is fetched again.
    for (uint32_t c : {0u, 1u, 0x80000003u, 0x80000009u, 0x8000000Bu, 0x80000018u, 0x8000001Au, 0x80000020u})
        EXPECT_TRUE(refreshAfterImport(c)) << std::hex << c;
}

TEST(RefreshAfterImport, SomeScannerTypesWaitBeforeTheRefresh)
{
    Settings settings = sandboxSettings();
    {
        std::ofstream(settings.path(SettingsFile::DeviceInstall), std::ios::app)
            << "\n[DeviceType901]\nIsNeedWaitForUpdateDocListAfterImport=1\n"
            << "[DeviceType902]\nIsNeedWaitForUpdateDocListAfterImport=0\n";
    }
    // Type 901 asks to wait and gets 3000 ms; type 902, which says no, and type 903, which has no
    // entry, get 0.
    EXPECT_EQ(delayBeforeRefreshMs(settings, 901), 3000u);
    EXPECT_EQ(delayBeforeRefreshMs(settings, 902), 0u);
    EXPECT_EQ(delayBeforeRefreshMs(settings, 903), 0u);
    const std::string user = settings.path(SettingsFile::DialogUser);
    std::string text = readFile(user);
    const size_t at = text.find("UpdateDocListAfterImport=3000");
    ASSERT_NE(at, std::string::npos);
    // 29 is the length of "UpdateDocListAfterImport=3000". After the user's dialog settings are
    // changed to 1500, the next call reads 1500.
    writeFile(user, text.replace(at, 29, "UpdateDocListAfterImport=1500"));
    EXPECT_EQ(delayBeforeRefreshMs(settings, 901), 1500u);
}

} // namespace
