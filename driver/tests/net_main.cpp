// Entry of the driver's network tests: they run inside the test network (testnet.sh run), in the
// PC's namespaces, as root; elsewhere the whole binary is skipped.  The process gets a private
// mount namespace whose /etc/hosts names the simulated scanners, so that reverse name resolution
// has answers to give.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "harness.h"

int main(int argc, char** argv)
{
    if (geteuid() != 0 || std::getenv("PW_TESTNET_PREFIX") == nullptr) {
        std::fprintf(stderr, "driver network tests: not inside the test network as root; skipped\n");
        return 77;
    }
    // The platform layer reads its PWL_ overrides when it is loaded: set them, then start again.
    if (std::getenv("LOOKUPTEST_SANDBOX") == nullptr) {
        slmtest::setUpSandbox(false);
        std::string hosts = slmtest::sandboxRoot() + "/hosts";
        std::ofstream(hosts)
            << "127.0.0.1 localhost\n10.77.0.11 sim-one.testnet\n10.77.0.12 sim-two.testnet\n";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
            std::perror("driver network tests: private /etc/hosts");
            return 1;
        }
        execv("/proc/self/exe", argv);
        return 1;
    }
    slmtest::setUpSandbox(false);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(slmtest::sandboxRoot(), ignored);
    return status;
}
