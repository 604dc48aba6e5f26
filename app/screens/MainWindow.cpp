/*
 * Sets up the main window around one ContentView and adds window-level actions whose texts follow
 * the interface language. Four edit commands call the matching slot on the focused widget, and one
 * command closes the active window.
 */
#include "app/screens/MainWindow.h"

#include "app/l10n/L10n.h"
#include "app/screens/ContentView.h"

#include <QAction>
#include <QApplication>

namespace tesmerin {

MainWindow::MainWindow(const AppEnvironment& environment, QWidget* parent)
    : QMainWindow(parent)
    , m_env(environment)
    , m_content(new ContentView(environment, this))
{
    setObjectName(identifier);
    setWindowTitle(title);
    // Closing only hides the window; the object and its content stay for the next show.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_content->setMinimumSize(minimumContentSize);
    setCentralWidget(m_content);
    resize(defaultSize);

    // The edit commands go to whichever widget has the keyboard focus, as the platform's first responder would.
    addEditCommand(QStringLiteral("cmd.cut"), QKeySequence(Qt::CTRL | Qt::Key_X), "cut");
    addEditCommand(QStringLiteral("cmd.copy"), QKeySequence(Qt::CTRL | Qt::Key_C), "copy");
    addEditCommand(QStringLiteral("cmd.paste"), QKeySequence(Qt::CTRL | Qt::Key_V), "paste");
    addEditCommand(QStringLiteral("cmd.selectAll"), QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll");

    QAction* close = addCommand(QStringLiteral("cmd.closeWindow"), QKeySequence(Qt::CTRL | Qt::Key_W));
    // Closes whichever window is active, which may be a different top-level window from this one.
    // Without an active window nothing happens.
    connect(close, &QAction::triggered, this, [] {
        if (QWidget* key = QApplication::activeWindow()) {
            key->close();
        }
    });
}

QAction* MainWindow::addCommand(const QString& key, const QKeySequence& shortcut)
{
    auto* action = new QAction(m_env.lang.tr(key), this);
    action->setObjectName(key);
    action->setShortcut(shortcut);
    // The action is the connection's context, so retranslation stops once the action is destroyed.
    connect(&m_env.lang, &L10nSignals::resolvedChanged, action,
            [this, action, key] { action->setText(m_env.lang.tr(key)); });
    addAction(action);
    return action;
}

void MainWindow::addEditCommand(const QString& key, const QKeySequence& shortcut, const char* slot)
{
    QAction* action = addCommand(key, shortcut);
    // Widgets that handle the key themselves (text fields) take precedence over the window's shortcut.
    action->setShortcutContext(Qt::WindowShortcut);
    const QByteArray method(slot);
    connect(action, &QAction::triggered, this, [method] {
        QWidget* focus = QApplication::focusWidget();
        // Only a focused widget with a no-argument slot of that name gets the call. For "copy" the
        // check is for "copy()", and a widget without that slot ignores the shortcut.
        if (focus != nullptr && focus->metaObject()->indexOfMethod(method + "()") >= 0) {
            QMetaObject::invokeMethod(focus, method.constData());
        }
    });
}

} // namespace tesmerin
