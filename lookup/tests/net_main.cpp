// Entry of the network tests (the lookup service's, the client library's, boxtool's and the
// viewer's): they run inside the test network (testnet.sh run), in the PC's namespaces, as root;
// elsewhere the whole binary is skipped.  The sandbox of the harness (private settings, objects and
// documents folders) is exported before anything starts, so that the programs the tests start
// inherit it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "harness.h"

int main(int argc, char** argv)
{
    if (geteuid() != 0 || std::getenv("PW_TESTNET_PREFIX") == nullptr) {
        std::fprintf(stderr, "%s: not inside the test network as root; skipped\n",
                     std::filesystem::path(argv[0]).filename().c_str());
        return 77;
    }
    // The platform layer reads its PWL_ overrides when it is loaded: set them, then start again.
    slmtest::enterSandbox(argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(slmtest::sandboxRoot(), ignored);
    return status;
}
