// main.cpp - entry of the dialog tests: a private sandbox, then an application for the widgets.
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
