// qt_main.cpp - entry of the viewer's widget tests without network: a private sandbox, then a Qt
// application (the offscreen platform, from the test's environment) for the widgets.
#include "sandbox.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    boxview::test::enterSandbox(argv);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    boxview::test::removeSandbox();
    return status;
}
