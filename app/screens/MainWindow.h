#pragma once

#include "app/AppEnvironment.h"

#include <QMainWindow>

class QAction;

namespace tesmerin {

class ContentView;

// The main window: identifier "main", title "Tesmerin", the content view, and the window's edit and close commands.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("main");
    static inline const QString title = QStringLiteral("Tesmerin");
    static constexpr QSize defaultSize{1100, 700};
    static constexpr QSize minimumContentSize{780, 520};

    explicit MainWindow(const AppEnvironment& environment, QWidget* parent = nullptr);

    ContentView* contentView() const { return m_content; }

private:
    // An action with the text of `key`, kept in the interface language, and its shortcut.
    QAction* addCommand(const QString& key, const QKeySequence& shortcut);
    void addEditCommand(const QString& key, const QKeySequence& shortcut, const char* slot);

    AppEnvironment m_env;
    ContentView* m_content = nullptr;
};

} // namespace tesmerin
