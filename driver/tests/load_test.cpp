// Loading the driver by name: it binds the lookup client library and the codec, and refuses to be
// loaded when an entry point is missing.
#include <gtest/gtest.h>
#include <platform/error.h>
#include <platform/library.h>
#include <scandrv.h>
#include <stdlib.h>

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
    pfFreeLibrary(driver);

    // A copy of the driver beside a lookup client library without its entry points.
    char pattern[] = "/tmp/scandrv-load-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    fs::copy_file(SCANDRV_FILE, folder / "libscandrv.so");
    fs::copy_file(EMPTY_LIBRARY_FILE, folder / "liblookupsvc.so");
    PfModule refused = pfLoadLibrary((folder / "libscandrv.so").c_str());
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_DLL_INIT_FAILED));
    fs::remove_all(folder);
}

} // namespace
