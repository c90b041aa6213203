// INI files: reads with the Windows private-profile rules, writes that keep the rest of the
// file, and the cross-process guarantees (fresh reads, no lost writes, no half files).
#include "fixture.hpp"

#include "platform/error.h"
#include "platform/profile.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace pftest
{
namespace
{

// Every test starts from this text. It has CRLF line ends, a comment line, values with blanks and
// quotes, integer edge cases, and a value made of a two-octet and a three-octet UTF-8 character.
// It also has a header padded with blanks and a second [general] section that repeats Name.
// WritesChangeOnlyTheirLines builds its expected file by searching for exact lines here, so a
// change here must be matched there.
const char kSample[] = "; settings of the test\r\n"
                       "[General]\r\n"
                       "Name = Value with spaces  \r\n"
                       "Quoted=\"  padded  \"\r\n"
                       "Single='x'\r\n"
                       "Mismatched=\"abc\r\n"
                       "Number=42\r\n"
                       "Negative= -17\r\n"
                       "Trailing=12ab\r\n"
                       "Letters=ab\r\n"
                       "Empty=\r\n"
                       "Plus=+5\r\n"
                       "Huge=99999999999\r\n"
                       "Utf=\xC3\xA9\xE2\x82\xACx\r\n"
                       "\r\n"
                       "[ Spaced Section ]\r\n"
                       "key=in spaced\r\n"
                       "[general]\r\n"
                       "Name=second\r\n";

// SetUp writes kSample anew before each test, so a test may change or delete the file freely.
class ProfileTest : public PlatformTest
{
  protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        file = path("settings.ini");
        writeFile(file, kSample);
    }
    // Fills the buffer with '#' so that any octet the call leaves unwritten stays visible. It then
    // returns only the n octets the call reports, and copied receives that count for tests that
    // check it. The default 256 is larger than any value in kSample.
    std::string get(const char* section, const char* key, const char* def, uint32_t size = 256,
                    uint32_t* copied = nullptr)
    {
        std::string out(size, '#');
        uint32_t n = pfGetProfileString(file.c_str(), section, key, def, out.data(), size);
        if (copied != nullptr)
            *copied = n;
        // The string ends at the reported count, not at the first NUL, so name lists keep their
        // separating NULs.
        return std::string(out.data(), n);
    }
    std::string file;
};

TEST_F(ProfileTest, ReadsFollowThePrivateProfileRules)
{
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        uint32_t size;
        const char* expected;
    };
    // The first matching section wins: the later [general] also holds Name but is never read. With
    // size 6, "Value" is 5 octets and one is kept for the NUL. With size 4 there is room for 3
    // octets, but after the first two the three-octet character cannot fit whole, so only 2 are
    // copied. Size 6 leaves room for 5, enough for both characters.
    const Case cases[] = {
        {"General", "Name", nullptr, 256, "Value with spaces"},
        {"GENERAL", "name", nullptr, 256, "Value with spaces"}, // names ignore case
        {"General", "Quoted", nullptr, 256, "  padded  "},      // quotes keep the blanks inside
        {"General", "Single", nullptr, 256, "x"},
        {"General", "Mismatched", nullptr, 256, "\"abc"},      // no closing quote: kept
        {"General", "Empty", "def", 256, ""},                  // present but empty: no default
        {"General", "Missing", "fallback  ", 256, "fallback"}, // the default loses trailing blanks
        {"General", "Missing", nullptr, 256, ""},
        {"Nowhere", "Name", "d", 256, "d"},
        {"Spaced Section", "KEY", nullptr, 256, "in spaced"}, // header blanks are trimmed
        {"General", "Name", nullptr, 6, "Value"},             // cut to size - 1
        {"General", "Utf", nullptr, 4, "\xC3\xA9"},           // never inside a character
        {"General", "Utf", nullptr, 6, "\xC3\xA9\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + " size " + std::to_string(c.size));
        uint32_t copied = 0;
        EXPECT_EQ(get(c.section, c.key, c.def, c.size, &copied), c.expected);
        // The returned count must equal the visible length, with neither the NUL nor any cut part
        // counted.
        EXPECT_EQ(copied, std::strlen(c.expected));
    }
}

TEST_F(ProfileTest, IntegerReadsTakeLeadingDigits)
{
    // Only leading digits with an optional sign count: "12ab" gives 12 and "+5" gives 5. Letters
    // and an empty value give 0, not the default. 99999999999 is clamped to INT32_MAX. Only the
    // absent key yields the default -5.
    const std::pair<const char*, int32_t> cases[] = {
        {"Number", 42}, {"Negative", -17}, {"Trailing", 12},    {"Letters", 0},
        {"Empty", 0},   {"Plus", 5},       {"Huge", INT32_MAX}, {"Missing", -5},
    };
    for (auto [key, expected] : cases)
        EXPECT_EQ(pfGetProfileInt(file.c_str(), "general", key, -5), expected) << key;
    // A missing file gives the default, not an error.
    EXPECT_EQ(pfGetProfileInt(path("none.ini").c_str(), "General", "Number", 9), 9);
}

TEST_F(ProfileTest, NullSectionOrKeyListsNamesOnceAndCutsLongLists)
{
    uint32_t copied = 0;
    // Each section name is followed by a NUL. [General] and [general] appear once, and the blanks
    // around "Spaced Section" are trimmed. The count is 8 + 15 = 23 and leaves out the list's
    // closing NUL.
    std::string sections = get(nullptr, nullptr, nullptr, 256, &copied);
    EXPECT_EQ(sections, std::string("General\0Spaced Section\0", 23));
    std::string keys = get("general", nullptr, nullptr, 256, &copied);
    // Keys come in file order; only the first three are compared.
    EXPECT_EQ(keys.substr(0, 19), std::string("Name\0Quoted\0Single\0", 19));
    // Too small: cut, two final NULs, result size - 2.
    std::string out(10, '#');
    // With 10 octets, "General" and its NUL take 8 and NULs fill the last two places. The next
    // name is dropped, and 8, that is size - 2, is returned.
    EXPECT_EQ(pfGetProfileString(file.c_str(), nullptr, nullptr, nullptr, out.data(), 10), 8u);
    EXPECT_EQ(out, std::string("General\0\0\0", 10));
    // The first name fills all but the last octet.
    std::string exact(9, '#');
    // With 9 octets, "General" takes 7 and two NULs end the list. 7 is returned, again size - 2.
    EXPECT_EQ(pfGetProfileString(file.c_str(), nullptr, nullptr, nullptr, exact.data(), 9), 7u);
    EXPECT_EQ(exact, std::string("General\0\0", 9));
    // A missing section gives an empty key list; the default is not used for lists.
    EXPECT_EQ(get("Nowhere", nullptr, "ignored", 256), "");
    // Empty names would end the list early: they are left out.
    writeFile(file, "[]\r\n=x\r\n[B]\r\n=y\r\nk=z\r\n");
    EXPECT_EQ(get(nullptr, nullptr, nullptr), std::string("B\0", 2));
    EXPECT_EQ(get("B", nullptr, nullptr), std::string("k\0", 2));
}

TEST_F(ProfileTest, WritesChangeOnlyTheirLines)
{
    // Names match without case, so this rewrites Number=42 in place and keeps the key's existing
    // spelling.
    ASSERT_EQ(pfWriteProfileString(file.c_str(), "general", "number", "43"), 1);
    // The new key goes at the end of the first matching section's lines, before the blank line
    // that precedes the next header. It does not go into the later [general].
    ASSERT_EQ(pfWriteProfileString(file.c_str(), "General", "Added", "new"), 1);
    // A null value removes only the key's line; the header stays.
    ASSERT_EQ(pfWriteProfileString(file.c_str(), "Spaced Section", "key", nullptr), 1);
    // An absent section is appended at the end, with CRLF like the rest of the file.
    ASSERT_EQ(pfWriteProfileString(file.c_str(), "Fresh", "k", "v"), 1);
    ASSERT_EQ(pfWriteProfileString(file.c_str(), "Missing", "k", nullptr), 1); // nothing to delete
    // The expected file is kSample with exactly these edits. Every other octet, including the
    // comment, the spacing and the blank line, must be unchanged.
    std::string expected = kSample;
    expected.replace(expected.find("Number=42"), 9, "Number=43");
    expected.insert(expected.find("\r\n\r\n[ Spaced") + 2, "Added=new\r\n");
    expected.erase(expected.find("key=in spaced\r\n"), 15);
    expected += "[Fresh]\r\nk=v\r\n";
    EXPECT_EQ(readFile(file), expected);
    EXPECT_EQ(pfGetProfileInt(file.c_str(), "General", "Number", 0), 43);

    // A null key removes every section of that name, with its header and its lines, including the
    // blank line after the first one.
    ASSERT_EQ(pfWriteProfileString(file.c_str(), "general", nullptr, nullptr), 1);
    EXPECT_EQ(get("General", "Name", "gone"), "gone"); // both sections of that name are gone
    EXPECT_EQ(readFile(file), "; settings of the test\r\n[ Spaced Section ]\r\n[Fresh]\r\nk=v\r\n");
}

TEST_F(ProfileTest, WritesKeepLineEndsAndByteOrderMark)
{
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    // A new line copies the file's line end, so an LF file stays LF. A last line without an end is
    // given one before the new line. The byte order mark stays first. A new file gets CRLF and the
    // section name as written.
    const Case cases[] = {
        {"LF file", "[A]\nx=1\n", "[A]\nx=1\ny=2\n"},
        {"no final line end", "[A]\r\nx=1", "[A]\r\nx=1\r\ny=2\r\n"},
        {"BOM", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "\xEF\xBB\xBF[A]\r\nx=1\r\ny=2\r\n"},
        {"new file", "", "[a]\r\ny=2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no file, which the new-file case needs because it writes nothing
        // first.
        std::filesystem::remove(file);
        if (!c.before.empty())
            writeFile(file, c.before);
        ASSERT_EQ(pfWriteProfileString(file.c_str(), "a", "y", "2"), 1);
        EXPECT_EQ(readFile(file), c.after);
        // The value is read back under other case to show that lookup ignores the case used when
        // writing.
        EXPECT_EQ(get("A", "Y", nullptr), "2");
    }
}

TEST_F(ProfileTest, WriteKeepsPermissionsAndRefusesLineBreaks)
{
    ::chmod(file.c_str(), 0640);
    // The write must keep the mode 0640 that was set just above.
    ASSERT_EQ(pfWriteProfileString(file.c_str(), "General", "Name", "x"), 1);
    struct stat st {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    std::string before = readFile(file);
    // Each case must be refused with PF_ERROR_INVALID_PARAMETER: a key holding a line break, a
    // section holding ']', a key holding '=', and an empty section name.
    const char* bad[][2] = {
        {"General", "Key\r\n[Injected]"}, {"Gen]eral", "k"}, {"General", "a=b"}, {"", "k"}};
    for (auto& b : bad) {
        EXPECT_EQ(pfWriteProfileString(file.c_str(), b[0], b[1], "v"), 0) << b[1];
        EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_INVALID_PARAMETER));
    }
    // A line break in the value is refused too. After all the refusals the file must be unchanged,
    // octet for octet.
    EXPECT_EQ(pfWriteProfileString(file.c_str(), "General", "k", "line\nbreak"), 0);
    EXPECT_EQ(readFile(file), before);
    // A missing folder is not created, and the error is PF_ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(pfWriteProfileString(path("no/such/folder.ini").c_str(), "A", "k", "v"), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_PATH_NOT_FOUND));
    // Flushing returns 1 both for a named file and for null.
    EXPECT_EQ(pfFlushProfile(file.c_str()), 1);
    EXPECT_EQ(pfFlushProfile(nullptr), 1);
}

TEST_F(ProfileTest, ValueWrittenByAnotherProcessIsSeenAtTheNextRead)
{
    EXPECT_EQ(get("General", "Number", nullptr), "42");
    // The peer is a separate process. Reading 77 right after it ends shows that reads do not come
    // from a copy made before its write.
    ASSERT_EQ(runPeer({"ini-set", file, "General", "Number", "77"}), "1 0\n");
    EXPECT_EQ(get("General", "Number", nullptr), "77");
}

TEST_F(ProfileTest, ConcurrentWritersFromTwoProcessesLoseNothing)
{
    constexpr int kKeys = 40;
    // Both peers run at the same time, each writing 40 keys to its own section of the same file.
    Peer first({"ini-write", file, "First", "a", std::to_string(kKeys)});
    Peer second({"ini-write", file, "Second", "b", std::to_string(kKeys)});
    first.closeInput();
    second.closeInput();
    EXPECT_EQ(first.readLine(), "done 0");
    EXPECT_EQ(second.readLine(), "done 0");
    // Every key of both sections must be present. A writer that wrote back a copy read before the
    // other's writes would lose keys.
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(get("First", ("a" + std::to_string(i)).c_str(), nullptr), "v" + std::to_string(i));
        EXPECT_EQ(get("Second", ("b" + std::to_string(i)).c_str(), nullptr), "v" + std::to_string(i));
    }
    // The original content survives all 80 rewrites.
    EXPECT_EQ(get("General", "Number", nullptr), "42");
}

TEST_F(ProfileTest, FailedWriteLeavesTheFileAsItWas)
{
    std::string before = readFile(file);
    // The peer may write no file larger than 64 octets, so the new file cannot be written.
    EXPECT_EQ(runPeer({"ini-set", file, "General", "Number", "1", "64"}), "0 112\n");
    EXPECT_EQ(readFile(file), before);
    // Hidden names score 100 and others 1, so a total of 1 means only the settings file remains
    // and no hidden temporary file.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        entries += entry.path().filename().string()[0] == '.' ? 100 : 1; // no temporary left behind
    EXPECT_EQ(entries, 1);
}

TEST_F(ProfileTest, TemporaryFileOfACrashedWriterIsRemovedByTheNextWrite)
{
    // A leftover temporary file of the kind a crashed writer leaves: hidden, beside the target and
    // half written.
    std::string leftover = path(".settings.ini.pwtmp-999999-0");
    writeFile(leftover, "[General]\r\nNa");
    ASSERT_EQ(pfWriteProfileString(file.c_str(), "General", "Number", "5"), 1);
    EXPECT_FALSE(std::filesystem::exists(leftover));
    // The leftover is not taken as the file; the value read back is the one just written.
    EXPECT_EQ(pfGetProfileInt(file.c_str(), "General", "Number", 0), 5);
}

} // namespace
} // namespace pftest
