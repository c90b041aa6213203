// Loading the driver by name: it binds the lookup client library and the codec, and refuses to be
// loaded when an entry point is missing.
#include <gtest/gtest.h>
#include <platform/error.h>
#include <platform/library.h>
#include <scandrv.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

TEST(Load, BindsByNameOrRefusesTheLoad)
{
    PfModule driver = pfLoadLibrary(SCANDRV_FILE);
    ASSERT_NE(driver, nullptr) << "the driver did not load: error " << pfGetLastError();
    auto open = reinterpret_cast<decltype(&ScnOpen)>(pfGetProcAddress(driver, "ScnOpen"));
    EXPECT_NE(open, nullptr);

    // The front ends read a result's message and caption from the driver's string table.
    struct Case {
        uint32_t id;
        const char* text;
    };
    const Case cases[] = {
        {SCN_MESSAGE_ID(SCN_E_MEMORY), "Memória insuficiente"},
        {SCN_CAPTION_ID(SCN_E_MEMORY), "Erro de memória"},
        {SCN_MESSAGE_ID(SCN_E_BUSY), "Scanner ocupado. \nTente mais tarde novamente."},
        {SCN_CAPTION_ID(SCN_E_SYSTEM), "Erro do sistema"},
        {SCN_MESSAGE_ID(SCN_E_OTHER), "Erro"},
    };
    for (const Case& c : cases) {
        char text[512];
        EXPECT_EQ(pfLoadString(driver, c.id, text, sizeof text), static_cast<int>(std::strlen(c.text)))
            << c.id;
        EXPECT_STREQ(text, c.text) << c.id;
    }
    char text[512];
    EXPECT_GT(pfLoadString(driver, 277, text, sizeof text), 200);
    EXPECT_EQ(pfLoadString(driver, 999, text, sizeof text), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_RESOURCE_NOT_FOUND));
    // Cut to the buffer, never inside a character: "Mem" and the two octets of "ó" do not fit in 5.
    char small[5];
    EXPECT_EQ(pfLoadString(driver, 258, small, sizeof small), 3);
    EXPECT_STREQ(small, "Mem");
    pfFreeLibrary(driver);

    // A copy of the driver beside a lookup client library without its entry points.  The driver
    // finds the libraries it links in "../lib" from its own folder, as installed.
    char pattern[] = "/tmp/scandrv-load-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    fs::create_directory(folder / "driver");
    fs::create_directory_symlink(fs::path(SCANDRV_FILE).parent_path(), folder / "lib");
    fs::copy_file(SCANDRV_FILE, folder / "driver" / "libscandrv.so");
    fs::copy_file(EMPTY_LIBRARY_FILE, folder / "driver" / "liblookupsvc.so");
    PfModule refused = pfLoadLibrary((folder / "driver" / "libscandrv.so").c_str());
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_DLL_INIT_FAILED));
    fs::remove_all(folder);
}

} // namespace
