// The registry stand-in: value types, sizes and the round trip through the INI file.
#include "fixture.hpp"

#include "platform/error.h"
#include "platform/registry.h"

#include <cstring>

namespace pftest
{
namespace
{

// Every test uses this key. Its backslash path is also the INI section name, as the file written
// below shows.
constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12";

// Uses PlatformTest unchanged; MissingFileMeansMissingValues relies on a test starting without
// registry.ini.
class RegistryTest : public PlatformTest
{
};

TEST_F(RegistryTest, ValuesHaveTheirTypesAndWindowsLayout)
{
    // A prefix gives the type: none means a string, dword: takes hex with 0x or decimal, and
    // multi: separates items with '|'. The prefix sz: forces a string, so "dword:5" stays text.
    // Broken has trailing letters after its number.
    writeFile(path("registry.ini"), "[HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12]\n"
                                    "InstallPath=/opt/paperwell12\n"
                                    "SlmdInstalledMode=dword:0x10\n"
                                    "Decimal=dword:4294967295\n"
                                    "Suite=multi:Terminal Server|Other\n"
                                    "Literal=sz:dword:5\n"
                                    "Broken=dword:12x\n");
    EXPECT_STREQ(pfRegistryFile(), path("registry.ini").c_str());
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;
    };
    // Data comes in Windows layout. Strings end with a NUL counted in the size, and names match
    // without case. A DWORD is 4 little-endian octets, so 0x10 gives 10 00 00 00. A list ends with
    // one extra NUL: 16 + 6 + 1 = 23.
    const Case cases[] = {
        {"InstallPath", PF_REG_SZ, std::string("/opt/paperwell12\0", 17)},
        {"installpath", PF_REG_SZ, std::string("/opt/paperwell12\0", 17)},
        {"SlmdInstalledMode", PF_REG_DWORD, std::string("\x10\0\0\0", 4)},
        {"Decimal", PF_REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4)},
        {"Suite", PF_REG_MULTI_SZ, std::string("Terminal Server\0Other\0\0", 23)},
        {"Literal", PF_REG_SZ, std::string("dword:5\0", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t type = 0, size = 0;
        // Asking without a buffer tells the size.
        ASSERT_EQ(pfRegQueryValue(kKey, c.name, &type, nullptr, &size), 0u);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.data.size());
        std::string data(size, '#');
        // One octet short must give PF_ERROR_MORE_DATA and set size to the octets needed.
        uint32_t small = size - 1;
        EXPECT_EQ(pfRegQueryValue(kKey, c.name, &type, data.data(), &small),
                  static_cast<uint32_t>(PF_ERROR_MORE_DATA));
        EXPECT_EQ(small, size);
        ASSERT_EQ(pfRegQueryValue(kKey, c.name, &type, data.data(), &size), 0u);
        EXPECT_EQ(data, c.data);
    }
    uint32_t type = 0, size = 8;
    char data[8];
    // A missing value and a missing key both give PF_ERROR_FILE_NOT_FOUND, while unparsable text
    // gives PF_ERROR_INVALID_DATA.
    EXPECT_EQ(pfRegQueryValue(kKey, "Missing", &type, data, &size),
              static_cast<uint32_t>(PF_ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(pfRegQueryValue("HKEY_LOCAL_MACHINE\\Other", "InstallPath", &type, data, &size),
              static_cast<uint32_t>(PF_ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(pfRegQueryValue(kKey, "Broken", &type, data, &size),
              static_cast<uint32_t>(PF_ERROR_INVALID_DATA));
}

TEST_F(RegistryTest, MissingFileMeansMissingValues)
{
    uint32_t type = 0, size = 0;
    EXPECT_EQ(pfRegQueryValue(kKey, "InstallPath", &type, nullptr, &size),
              static_cast<uint32_t>(PF_ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, SetValuesReadBackWithTheirTypes)
{
    uint32_t number = 0x12345678;
    // sizeof adds the list's closing NUL, giving "a", "b c" and two NULs: 7 octets.
    const char multi[] = "a\0b c\0";
    // Leading blanks and a type prefix in the text must still read back as this exact string.
    const char tricky[] = "  multi:not a list ";
    ASSERT_EQ(pfRegSetValue(kKey, "Number", PF_REG_DWORD, &number, 4), 0u);
    ASSERT_EQ(pfRegSetValue(kKey, "List", PF_REG_MULTI_SZ, multi, sizeof multi), 0u);
    ASSERT_EQ(pfRegSetValue(kKey, "Text", PF_REG_SZ, tricky, sizeof tricky), 0u);
    // A DWORD must be 4 octets, a list item may not hold the '|' separator, and unknown type
    // numbers are refused.
    EXPECT_EQ(pfRegSetValue(kKey, "Bad", PF_REG_DWORD, &number, 2),
              static_cast<uint32_t>(PF_ERROR_INVALID_PARAMETER));
    EXPECT_EQ(pfRegSetValue(kKey, "Bad", PF_REG_MULTI_SZ, "a|b\0", 5),
              static_cast<uint32_t>(PF_ERROR_INVALID_PARAMETER));
    EXPECT_EQ(pfRegSetValue(kKey, "Bad", 99, "x", 2), static_cast<uint32_t>(PF_ERROR_INVALID_PARAMETER));

    char data[64];
    uint32_t type = 0, size = sizeof data;
    ASSERT_EQ(pfRegQueryValue(kKey, "Number", &type, data, &size), 0u);
    EXPECT_EQ(type, static_cast<uint32_t>(PF_REG_DWORD));
    uint32_t back = 0;
    std::memcpy(&back, data, 4);
    EXPECT_EQ(back, number);
    size = sizeof data;
    ASSERT_EQ(pfRegQueryValue(kKey, "List", &type, data, &size), 0u);
    EXPECT_EQ(type, static_cast<uint32_t>(PF_REG_MULTI_SZ));
    EXPECT_EQ(std::string(data, size), std::string("a\0b c\0\0", 7));
    size = sizeof data;
    ASSERT_EQ(pfRegQueryValue(kKey, "Text", &type, data, &size), 0u);
    EXPECT_EQ(type, static_cast<uint32_t>(PF_REG_SZ));
    EXPECT_STREQ(data, tricky);
}

} // namespace
} // namespace pftest
