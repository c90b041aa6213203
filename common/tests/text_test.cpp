// Version comparison, line count, line-end replacement and right trim.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "child.h"

namespace commonlib::test
{
namespace
{

// Each pair is compared in a child, followed by a null first argument against "0". The null gives
// no parts and "0" gives one part of 0, so the result is 0.
TEST(Version, ComparesPartsAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Missing parts compare as 0, so "1.2" equals "1.2.0". The first differing part decides, so 11
    // against 12 gives -1. An empty string has no parts and equals "0.0". The eleventh parts 11
    // and 99 are dropped, so the strings are equal. An overlong number is capped and still exceeds
    // 1.
    static const Case cases[] = {
        {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"12.0.0", "12.0.0", 0},
        {"11.5", "12.0.0", -1},
        {"2..1", "2.1", 0},    // empty parts are skipped
        {"1.a", "1.0", 0},     // non-digits give 0
        {"12ab.3", "12.3", 0}, // leading digits count
        {"", "0.0", 0},
        {"1.2.3.4.5.6.7.8.9.10.11", "1.2.3.4.5.6.7.8.9.10.99", 0}, // ten parts at most
        {"99999999999999999999", "1", 1},                          // no overflow into a negative number
    };
    Sandbox sandbox;
    std::string out;
    ASSERT_EQ(0, runInChild(
                     sandbox,
                     [](const Api& api, Child& child) {
                         for (const Case& c : cases)
                             child.say(std::to_string(api.TevComCompStrVersion(c.a, c.b)));
                         child.say(std::to_string(api.TevComCompStrVersion(nullptr, "0")));
                         return 0;
                     },
                     &out));
    const auto lines = splitLines(out);
    // The extra line is for the null case.
    ASSERT_EQ(std::size(cases) + 1, lines.size());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(std::to_string(cases[i].expected), lines[i]) << cases[i].a << " vs " << cases[i].b;
    EXPECT_EQ("0", lines.back());
}

TEST(LineCount, CountsReadsOfAtMost4095Characters)
{
    struct Case {
        const char* name;
        std::string content;
        int lines;
    };
    // Each count is one fgets call with a 4096-octet buffer. An empty file gives 0, an
    // unterminated last line still counts, and CRLF counts once per line.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"two", "a\nb\n", 2},
        {"unterminated", "a\nb", 2},
        {"crlf", "a\r\nb\r\n", 2},
        {"exactly4094", std::string(4094, 'x') + "\n", 1},
        {"exactly4095", std::string(4095, 'x') + "\n", 2}, // the line end needs a read of its own
        {"long", std::string(9000, 'x') + "\nend\n", 4},   // 4095 + 4095 + 810 + 1
    };
    Sandbox sandbox;
    for (const Case& c : cases)
        writeFile(sandbox.root / c.name, c.content);
    std::string out;
    ASSERT_EQ(0, runInChild(
                     sandbox,
                     [&](const Api& api, Child& child) {
                         for (const Case& c : cases) {
                             // Preset to -1 so that an unset count would show in the output.
                             int lines = -1;
                             const int rc =
                                 api.TevComGetTextFileLines((sandbox.root / c.name).c_str(), &lines);
                             child.say(std::to_string(rc) + " " + std::to_string(lines));
                         }
                         int lines = 7;
                         child.say(std::to_string(
                             api.TevComGetTextFileLines((sandbox.root / "missing").c_str(), &lines)));
                         // A null path is rejected with -9000, the argument error.
                         child.say(std::to_string(api.TevComGetTextFileLines(nullptr, &lines)));
                         return 0;
                     },
                     &out));
    const auto lines = splitLines(out);
    ASSERT_EQ(cases.size() + 2, lines.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ("0 " + std::to_string(cases[i].lines), lines[i]) << cases[i].name;
    EXPECT_EQ("-4", lines[cases.size()]);
    EXPECT_EQ("-9000", lines[cases.size() + 1]);
}

TEST(LineEnds, ReplacesLoneLineFeedsWithinTheDestination)
{
    struct Case {
        const char* source;
        const char* lineEnd;
        int size;
        const char* expected;
    };
    // size includes the terminator, so size 4 leaves room 3. In "ab\n", "ab" takes 2, the CRLF
    // needs 2 more and does not fit, so copying stops. With size 3 the room is 2: "a" takes 1 and
    // the two-octet character no longer fits. Size 1 leaves only the terminator.
    static const Case cases[] = {
        {"a\nb", "\r\n", 64, "a\r\nb"},
        {"a\r\nb", "\r\n", 64, "a\r\nb"},         // CR LF stays as it is
        {"\nx\n\n", "\r\n", 64, "\r\nx\r\n\r\n"}, // a leading LF is replaced too
        {"a\nb", "|#ignored", 64, "a|#b"},        // only the first two characters count
        {"a\nb", "\r", 64, "a\rb"},               // a shorter line end is used as it is
        {"abcdef", "\r\n", 4, "abc"},             // never more than size - 1 characters
        {"ab\n", "\r\n", 4, "ab"},                // a line end is not split
        {"a\xC3\xA9", "\r\n", 3, "a"},            // nor a character
        {"", "\r\n", 1, ""},
    };
    Sandbox sandbox;
    std::string out;
    ASSERT_EQ(0, runInChild(
                     sandbox,
                     [](const Api& api, Child& child) {
                         for (const Case& c : cases) {
                             char dest[64];
                             // Filling with '#' exposes a missing terminator. The terminator must
                             // lie within the first size octets.
                             std::memset(dest, '#', sizeof dest);
                             const int rc = api.TevComReplaceLFOfString(c.source, c.lineEnd, dest, c.size);
                             const bool terminated =
                                 std::memchr(dest, '\0', static_cast<std::size_t>(c.size)) != nullptr;
                             child.say(std::to_string(rc) +
                                       (terminated && std::string(dest) == c.expected ? " ok" : " bad"));
                         }
                         char dest[4];
                         // A null source and a size of 0 are both argument errors (-9000). No case
                         // writes to dest.
                         child.say(std::to_string(api.TevComReplaceLFOfString(nullptr, "\r\n", dest, 4)) +
                                   " " + std::to_string(api.TevComReplaceLFOfString("a", "\r\n", dest, 0)));
                         return 0;
                     },
                     &out));
    const auto lines = splitLines(out);
    ASSERT_EQ(std::size(cases) + 1, lines.size());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ("0 ok", lines[i]) << "case " << i;
    EXPECT_EQ("-9000 -9000", lines.back());
}

TEST(Trim, CutsTrailingBlanksWithoutSplittingCharacters)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // Only single-octet blanks are trimmed. A multi-octet character, even a space, or an invalid
    // octet ends the trailing run of blanks.
    static const Case cases[] = {
        {"abc  \t\r\n", "abc"},
        {"a b ", "a b"},
        {"   ", ""},
        {"", ""},
        {"\xE6\x97\xA5\xE6\x9C\xAC  ", "\xE6\x97\xA5\xE6\x9C\xAC"}, // multi-octet text, then blanks
        {"x\xE3\x80\x80", "x\xE3\x80\x80"},                         // a multi-octet space is text
        {"\xC3\xA9 \xC3\xA9 ", "\xC3\xA9 \xC3\xA9"},
        {"\xFF  ", "\xFF"}, // an invalid octet is a character
    };
    Sandbox sandbox;
    std::string out;
    ASSERT_EQ(0, runInChild(
                     sandbox,
                     [](const Api& api, Child& child) {
                         for (const Case& c : cases) {
                             // A writable copy, because trimming writes its terminator in place.
                             std::string text = c.input;
                             char* result = api.TevComStrTrimRight(text.data());
                             // Trimming happens in place: the returned pointer must be the buffer
                             // that was passed in.
                             child.say(result == text.data() && std::string(result) == c.expected ? "ok"
                                                                                                  : "bad");
                         }
                         // A null input gives null back.
                         child.say(api.TevComStrTrimRight(nullptr) == nullptr ? "ok" : "bad");
                         return 0;
                     },
                     &out));
    const auto lines = splitLines(out);
    ASSERT_EQ(std::size(cases) + 1, lines.size());
    // The loop also covers the last line, the null case.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ("ok", lines[i]) << "case " << i;
}

} // namespace
} // namespace commonlib::test
