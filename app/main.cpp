/*
 * Starts the application. It refuses to run without a display, sets the application's name,
 * version and desktop file name, and then drives the launch through the delegate's hooks in a
 * fixed order before it enters the event loop.
 */
#include "app/TesmerinApp.h"

#include <QApplication>
#include <QTextStream>


namespace {

bool hasDisplay()
{
    // Any of the three variables being set and non-empty counts, since QT_QPA_PLATFORM names the
    // platform plugin to use.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv)
{
    if (!hasDisplay()) {
        QTextStream(stderr) << "tesmerin: no display found. Tesmerin is a desktop application; on a machine without "
                               "a desktop run it under a virtual display, for example: xvfb-run -a "
                            << argv[0] << Qt::endl;
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tesmerin"));
    QApplication::setApplicationVersion(QStringLiteral(TESMERIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.tesmerin.Tesmerin"));

    tesmerin::TesmerinApp app(QApplication::arguments());
    // A value here ends the program with that exit code before any scene is built; nothing means
    // the launch goes on.
    if (const std::optional<int> exitCode = app.delegate().applicationWillFinishLaunching()) {
        return *exitCode;
    }
    QApplication::setQuitOnLastWindowClosed(app.delegate().applicationShouldTerminateAfterLastWindowClosed());
    app.buildScenes();
    app.delegate().applicationDidFinishLaunching();
    return QApplication::exec();
}
