// Entry of the windows' tests without network: a private sandbox and a Qt application on the
// offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "sandbox.h"

int main(int argc, char** argv)
{
    boxview::test::enterSandbox(argv);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    boxview::test::removeSandbox();
    return status;
}
