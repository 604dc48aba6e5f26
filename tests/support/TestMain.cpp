// Test entry point: every test program runs with a temporary home folder so that no test can touch the real
// user's files, and with the offscreen platform so that widget tests run headless.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#ifdef TESMERIN_TEST_GUI
#include <QApplication>
#endif

#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + "/tesmerin-test-home-XXXXXX");
    if (!home.isValid()) {
        return 2;
    }
    const QByteArray homePath = QDir(home.path()).canonicalPath().toUtf8();
    ::setenv("HOME", homePath.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (homePath + "/.config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (homePath + "/.local/share").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (homePath + "/.cache").constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    ::testing::InitGoogleTest(&argc, argv);
#ifdef TESMERIN_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
