// import_main.cpp - entry of the import's unit tests: a private sandbox and a Qt application on
// the offscreen platform.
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
