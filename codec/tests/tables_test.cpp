// The compiled tables: the base descriptors, the message map, and the descriptors of sample types.
#include "codec_test.h"
#include "schema.h"

#include <gtest/gtest.h>

using namespace codectest;
using namespace msgcodec;

namespace
{

// Levels are listed outermost first, each in hex and separated by " | ". A descriptor with no
// levels gives an empty string.
std::string levelsOf(const AsnTagDescriptor& d)
{
    std::string s;
    for (int i = 0; i < d.count; ++i) {
        if (i)
            s += " | ";
        s += hex(d.levels[i].octets, static_cast<size_t>(d.levels[i].length));
    }
    return s;
}

TEST(Tables, BaseDescriptors)
{
    // Strings come in primitive and constructed pairs such as 04/24. Empty entries are descriptors
    // with no level.
    const char* expected[44] = {"01", "02", "0A", "09", "03", "23", "04", "24", "12", "32", "13",
                                "33", "14", "34", "15", "35", "1A", "3A", "16", "36", "19", "39",
                                "1B", "3B", "18", "38", "17", "37", "",   "",   "05", "06", "28",
                                "07", "27", "80", "A0", "81", "A1", "82", "A2", "30", "31", ""};
    for (int i = 0; i < 44; ++i)
        EXPECT_EQ(levelsOf(descriptorTable()[i]), expected[i]) << i;
}

TEST(Tables, MessageMap)
{
    const auto& map = schema().map;
    // These 16 numbers map to -1. The final count expects every other of the 159 numbers to map to
    // a descriptor.
    for (int n : {22, 24, 26, 28, 31, 43, 56, 60, 62, 64, 65, 83, 111, 113, 154, 155})
        EXPECT_EQ(map[n], -1) << n;
    // Numbers with a descriptor but no routines, and the placeholders.
    EXPECT_EQ(levelsOf(descriptorTable()[map[20]]), "30");
    EXPECT_EQ(levelsOf(descriptorTable()[map[107]]), "30");
    EXPECT_EQ(levelsOf(descriptorTable()[map[108]]), "31");
    EXPECT_EQ(levelsOf(descriptorTable()[map[109]]), "31");
    EXPECT_EQ(levelsOf(descriptorTable()[map[151]]), "");
    EXPECT_EQ(levelsOf(descriptorTable()[map[158]]), "01");
    int typed = 0;
    for (int n = 0; n < kMessageCount; ++n)
        typed += map[n] >= 0;
    EXPECT_EQ(typed, 159 - 16);
}

TEST(Tables, DescriptorsOfSampleTypes)
{
    struct Case {
        int number;
        const char* levels;
    } cases[] = {
        {91, "7F D5 78 | 30"},
        {52, "60 | 30"},
        {86, "7F 87 67 | 30"},
        {89, "7F DD 60 | 30"},
        {21, "30"},
        {150, "31"},
        {152, ""},
        {5, "04"},
        {19, "28"},
        {63, "7F 81 4A | 30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(levelsOf(descriptorTable()[schema().map[c.number]]), c.levels) << c.number;
    // A field keeps its context tag and its own tag: type 53 field 3 is [1] OCTET STRING, both forms.
    const MemberInfo& text = memberInfo(typeInfo(53).firstMember + 2);
    EXPECT_EQ(levelsOf(descriptorTable()[text.levels.descriptor]), "A1 | 04");
    EXPECT_EQ(levelsOf(descriptorTable()[text.levels.consDescriptor]), "A1 | 24");
}

} // namespace
