#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace tesmerin {

class MonitorViewModel;
class StatusMenuView;

// The tray item: its icon tells whether any launcher's application runs unprotected, and its menu is the status
// menu.
class MenuBarItem : public QObject {
    Q_OBJECT
public:
    MenuBarItem(MonitorViewModel& monitor, StatusMenuView& menu, QObject* parent = nullptr);

    // The symbol for the monitor's current state: a warning shield while anything runs unprotected, a filled
    // shield while something runs protected, else a half-filled shield.
    static QString symbolName(const MonitorViewModel& monitor);

    QString currentSymbol() const { return m_symbol; }
    void setInserted(bool inserted);
    bool isInserted() const;

private:
    void refresh();

    MonitorViewModel& m_monitor;
    QSystemTrayIcon* m_tray = nullptr;
    QString m_symbol;
};

} // namespace tesmerin
