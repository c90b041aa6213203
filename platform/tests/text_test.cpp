// UTF-8 character helpers: stepping, fitting and case-insensitive comparison.
#include "fixture.hpp"

#include "platform/text.h"

namespace pftest
{
namespace
{

TEST(TextTest, CharacterSizes)
{
    const std::pair<const char*, size_t> cases[] = {
        {"a", 1},
        {"\xC3\xA9", 2},         // é
        {"\xE2\x82\xAC", 3},     // €
        {"\xF0\x9F\x93\xA0", 4}, // fax machine
        {"\x80", 1},             // a stray continuation octet
        {"\xC3", 1},             // cut short by the NUL
        {"\xE2\x82", 1},
        {"\xC0\xAF", 1},         // overlong '/' is no character: its octets stand alone
        {"\xED\xA0\x80", 1},     // surrogate
        {"\xF5\x80\x80\x80", 1}, // beyond U+10FFFF
        {"", 0},
    };
    for (auto [text, size] : cases)
        EXPECT_EQ(pfCharSize(text), size) << testing::PrintToString(std::string(text));
}

TEST(TextTest, SteppingNeverLandsInsideACharacter)
{
    const char text[] = "a\xC3\xA9\xE2\x82\xAC/\x80z";
    const char* expected[] = {text, text + 1, text + 3, text + 6, text + 7, text + 8, text + 9};
    const char* p = text;
    for (const char* e : expected) {
        EXPECT_EQ(p, e);
        p = pfCharNext(p);
    }
    EXPECT_EQ(p, pfCharNext(p)); // stays at the NUL
    for (int i = 6; i > 0; --i)
        EXPECT_EQ(pfCharPrev(text, expected[i]), expected[i - 1]);
    EXPECT_EQ(pfCharPrev(text, text), text);
}

TEST(TextTest, FitOctetsCutsOnlyBetweenCharacters)
{
    const char text[] = "ab\xE2\x82\xAC"
                        "c";
    const std::pair<size_t, size_t> cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 2}, {5, 5}, {6, 6}, {100, 6}};
    for (auto [limit, fit] : cases)
        EXPECT_EQ(pfFitOctets(text, limit), fit) << limit;
}

TEST(TextTest, CaseInsensitiveComparisonFoldsAsciiOnly)
{
    EXPECT_EQ(pfStrICmp("QVNDLG12.ini", "qvndlg12.INI"), 0);
    EXPECT_LT(pfStrICmp("abc", "ABD"), 0);
    EXPECT_GT(pfStrICmp("b", "A"), 0);
    EXPECT_LT(pfStrICmp("ab", "abc"), 0);
    EXPECT_NE(pfStrICmp("\xC3\xA9", "\xC3\x89"), 0); // é and É stay different
}

} // namespace
} // namespace pftest
