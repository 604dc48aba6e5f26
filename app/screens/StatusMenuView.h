#pragma once

#include "app/AppEnvironment.h"
#include "core/launcher/Launcher.h"

#include <QObject>
#include <QString>

#include <optional>

class QMenu;

namespace tesmerin {

// The content of the tray item's menu: an error line, one start item per launcher, the way back to the main
// window and the quit item. Starting goes through the start flow only.
class StatusMenuView : public QObject {
    Q_OBJECT
public:
    static constexpr int errorLineMilliseconds = 6000;

    explicit StatusMenuView(const AppEnvironment& environment, QObject* parent = nullptr);
    ~StatusMenuView() override;

    QMenu* menu() const { return m_menu; }
    const std::optional<QString>& menuError() const { return m_menuError; }

    // Starts a launcher as its menu item does. By value: the model's list may change while a panel or alert is open.
    void start(Launcher launcher);

signals:
    void menuErrorChanged();

private:
    void rebuild();
    void setMenuError(const std::optional<QString>& text);
    // Shows the text and clears it after a while, unless a newer text replaced it.
    void flashError(const QString& text);

    AppEnvironment m_env;
    QMenu* m_menu = nullptr; // owned: a menu without a parent widget
    std::optional<QString> m_menuError;
};

} // namespace tesmerin
