// The log's JSON text: whatever octets a PC sends, a line stays one line of valid JSON.
#include "engine_fixture.h"
#include "event_log.h"

#include <gtest/gtest.h>

namespace scannersim::test
{
namespace
{

std::string quoted(std::initializer_list<int> octets)
{
    std::vector<uint8_t> v;
    for (int o : octets)
        v.push_back(static_cast<uint8_t>(o));
    std::string out;
    appendJsonString(out, v);
    return out;
}

TEST(EventLog, TextsAreEscaped)
{
    struct Case {
        const char* name;
        std::string json;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", quoted({'a', 'b'}), R"("ab")"},
        {"quote and backslash", quoted({'"', '\\'}), R"("\"\\")"},
        {"line break and NUL", quoted({'\n', 0, 0x7F}), R"("\u000a\u0000\u007f")"},
        {"valid UTF-8 passes", quoted({0xC3, 0xA9, 0xE2, 0x82, 0xAC}), "\"\xC3\xA9\xE2\x82\xAC\""},
        {"a lone continuation octet", quoted({0x80}), R"("\u0080")"},
        {"a sequence cut short", quoted({0xE2, 0x82}), R"("\u00e2\u0082")"},
        {"an overlong form", quoted({0xC0, 0xAF}), R"("\u00c0\u00af")"},
        {"a surrogate", quoted({0xED, 0xA0, 0x80}), R"("\u00ed\u00a0\u0080")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.json, c.expected) << c.name;
}

TEST(EventLog, EachEventIsOneLineWithTimeAndEventFirst)
{
    TempDir dir;
    const auto file = dir.path() / "log.jsonl";
    {
        EventLog log(file.string());
        log.write("first", JsonObject().text("text", "two\nlines").number("n", -5));
        log.write("second", JsonObject());
    }
    std::ifstream in(file);
    std::string a, b, rest;
    ASSERT_TRUE(std::getline(in, a) && std::getline(in, b));
    EXPECT_FALSE(std::getline(in, rest));
    EXPECT_EQ(a.rfind(R"({"time":")", 0), 0u);
    EXPECT_NE(a.find(R"Z("event":"first","text":"two\u000alines","n":-5})Z"), std::string::npos);
    EXPECT_NE(b.find(R"("event":"second"})"), std::string::npos);
}

} // namespace
} // namespace scannersim::test
