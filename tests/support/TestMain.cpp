// The main of every test program: the application object on Qt's offscreen platform (unless
// the environment names another) and a temporary HOME, so no test ever touches the real one.
// Built twice: with a QApplication for the window's and the dialogs' tests (ZANDREL_TEST_GUI),
// with a QCoreApplication for the tests of code that has no window. With the QApplication, a
// modal dialog that no test expects fails its test at once (tests/support/DialogWatch.h).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#ifdef ZANDREL_TEST_GUI
#include <QApplication>

#include "tests/support/DialogWatch.h"
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toUtf8());

    TestApplication app(argc, argv);
#ifdef ZANDREL_TEST_GUI
    new zandrel::test::DialogWatch(&app);  // owned by the application
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
