// unit_main.cpp - entry of the viewer's core tests: they run in a private sandbox.
#include <gtest/gtest.h>

#include "sandbox.h"

int main(int argc, char** argv)
{
    boxview::test::enterSandbox(argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    boxview::test::removeSandbox();
    return status;
}
