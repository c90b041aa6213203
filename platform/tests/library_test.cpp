// Library loading: the Windows-name rule, the folder search order and symbol lookup.
#include "fixture.hpp"

#include "platform/error.h"
#include "platform/library.h"
#include "platform/objects.h"

#include <filesystem>

namespace pftest
{
namespace
{

namespace fs = std::filesystem;

class LibraryTest : public PlatformTest
{
};

// .dll and .DRV names are lowercased, lose their extension and get "lib" and ".so"; a name without
// extension gets the same, ".ds" and ".so" names stay as they are, and a folder stays in front.
TEST_F(LibraryTest, WindowsNamesMapToLinuxFileNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"commonlib.dll", "libcommonlib.so"}, {"ScanDrv.DRV", "libscandrv.so"},
        {"scansource.ds", "scansource.ds"},   {"lookupsvc", "liblookupsvc.so"},
        {"libtwaindsm.so", "libtwaindsm.so"}, {"/opt/x/MsgCodec.dll", "/opt/x/libmsgcodec.so"},
    };
    for (auto [windows, linux] : cases) {
        char out[64];
        ASSERT_EQ(pfLibraryFileName(windows, out, sizeof out), 1) << windows;
        EXPECT_STREQ(out, linux);
    }
    // "libcommonlib.so" is 15 characters, so a 15-byte buffer leaves no room for its terminator.
    char small[15];
    EXPECT_EQ(pfLibraryFileName("commonlib.dll", small, sizeof small), 0);
}

// The peer program, copied into a folder of its own, loads "probe.dll"; each variant of the
// probe library answers with its own number, so the answer tells which folder won.
TEST_F(LibraryTest, SearchGoesCallerFolderThenInstallFolderThenSystem)
{
    // Three folders, each given its own variant of the probe library, so the peer's answer shows
    // which folder won.
    fs::path own = path("own"), install = path("install"), system = path("system");
    fs::create_directories(own);
    fs::create_directories(install / "lib");
    fs::create_directories(system);
    // The peer is copied so that its own folder is the one it searches first.
    fs::copy_file(PEER_PATH, own / "peer");
    fs::copy_file(fs::path(PROBE_DIR) / "libplatform_probe_v1.so", own / "libprobe.so");
    fs::copy_file(fs::path(PROBE_DIR) / "libplatform_probe_v2.so", install / "lib" / "libprobe.so");
    fs::copy_file(fs::path(PROBE_DIR) / "libplatform_probe_v3.so", system / "libprobe.so");
    // registry.ini gives the install path, with CRLF line ends and a trailing slash; the library
    // is looked for in its lib subfolder.
    writeFile(path("registry.ini"), "[HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12]\r\nInstallPath=" +
                                        install.string() + "/\r\n");
    auto load = [&] {
        // LD_LIBRARY_PATH makes the system folder the last place searched.
        Peer peer({"load", "probe.dll", "probeValue"}, {"LD_LIBRARY_PATH=" + system.string()},
                  (own / "peer").string());
        peer.closeInput();
        return peer.readLine();
    };
    // Each removal exposes the next folder in the order; with all three gone the peer prints
    // "fail" with the error number.
    EXPECT_EQ(load(), "1");
    fs::remove(own / "libprobe.so");
    EXPECT_EQ(load(), "2");
    fs::remove(install / "lib" / "libprobe.so");
    EXPECT_EQ(load(), "3");
    fs::remove(system / "libprobe.so");
    EXPECT_EQ(load(), "fail 126");
}

TEST_F(LibraryTest, SymbolsAndModulePaths)
{
    std::string probe = std::string(PROBE_DIR) + "/libplatform_probe_v2.so";
    // Loaded by full path, so no search is involved.
    PfModule module = pfLoadLibrary(probe.c_str());
    ASSERT_NE(module, nullptr);
    auto value = reinterpret_cast<int (*)()>(pfGetProcAddress(module, "probeValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 2);
    // A missing symbol gives null and sets PROC_NOT_FOUND.
    EXPECT_EQ(pfGetProcAddress(module, "noSuchSymbol"), nullptr);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_PROC_NOT_FOUND));

    char where[4096];
    // The address is mapped to the canonical path of the module that holds it: a probe function
    // gives the probe file, a platform function gives libplatform.so and a static variable of the
    // test gives the executable.
    ASSERT_EQ(pfGetModulePathOf(reinterpret_cast<const void*>(value), where, sizeof where), 1);
    EXPECT_EQ(fs::path(where), fs::canonical(probe));
    ASSERT_EQ(pfGetModulePathOf(reinterpret_cast<const void*>(&pfCloseHandle), where, sizeof where), 1);
    EXPECT_EQ(fs::path(where).filename(), "libplatform.so");
    static int inThisProgram = 0;
    ASSERT_EQ(pfGetModulePathOf(&inThisProgram, where, sizeof where), 1);
    EXPECT_EQ(fs::path(where), fs::canonical("/proc/self/exe"));
    // A 2-byte buffer cannot hold the path, so the call fails.
    EXPECT_EQ(pfGetModulePathOf(&inThisProgram, where, 2), 0);

    EXPECT_EQ(pfFreeLibrary(module), 1);
    // A library that cannot be found gives null and MOD_NOT_FOUND.
    EXPECT_EQ(pfLoadLibrary("surely-missing.dll"), nullptr);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_MOD_NOT_FOUND));
}

} // namespace
} // namespace pftest
