// unit_main.cpp - entry of the client library's tests over the stand-in driver: a private sandbox
// (registry stand-in with an install folder, named objects, settings), and the helper mode in which
// the program only holds the busy marker for another test process.
#include <gtest/gtest.h>
#include <platform/objects.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixture.h"

namespace fs = std::filesystem;

namespace boxtest
{

namespace
{
std::string gSandbox;
}

const std::string& sandbox()
{
    return gSandbox;
}

} // namespace boxtest

int main(int argc, char** argv)
{
    // Helper mode: hold the marker until the parent closes our standard input.
    if (argc == 2 && std::strcmp(argv[1], "--hold-marker") == 0) {
        int existed = 0;
        PfHandle marker = pfCreateSemaphore("Talquor-PAPERWELL-API", 0, 1, &existed);
        const char ready = marker != nullptr && !existed ? '1' : '0';
        if (write(STDOUT_FILENO, &ready, 1) != 1)
            return 1;
        char c;
        while (read(STDIN_FILENO, &c, 1) > 0) {
        }
        pfCloseHandle(marker);
        return 0;
    }
    // The platform layer reads its PWL_ overrides when it is loaded: set them, then start again.
    if (std::getenv("BOXCLIENT_TEST_SANDBOX") == nullptr) {
        char pattern[] = "/tmp/boxclient-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return 1;
        const fs::path root = pattern;
        for (const char* d : {"objects", "config", "install", "docs", "store"})
            fs::create_directories(root / d);
        std::ofstream(root / "registry.ini") << "[HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12]\n"
                                             << "InstallPath=" << (root / "install").string() << "\n"
                                             << "SlmdInstalledMode=dword:1\n";
        setenv("PWL_REGISTRY_FILE", (root / "registry.ini").c_str(), 1);
        setenv("PWL_OBJECT_DIR", (root / "objects").c_str(), 1);
        setenv("PWL_APPDATA_DIR", (root / "config").c_str(), 1);
        setenv("PWL_DOCUMENTS_DIR", (root / "docs").c_str(), 1);
        setenv("PWL_USER_NAME", "tester", 1);
        setenv("PWL_OS_VERSION", "2.5.1", 1);
        setenv("BOXCLIENT_TEST_SANDBOX", pattern, 1);
        execv("/proc/self/exe", argv);
        return 1;
    }
    boxtest::gSandbox = std::getenv("BOXCLIENT_TEST_SANDBOX");
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(boxtest::gSandbox, ignored);
    return status;
}
