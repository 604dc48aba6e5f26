/*
 * Shows the monitor's overall state as a tray icon whose context menu is the status menu.
 * refresh() runs on construction and on each watchedAppsChanged; it picks a symbol with
 * symbolName() and a colour that matches that symbol.
 */
#include "app/screens/MenuBarItem.h"

#include "app/models/MonitorViewModel.h"
#include "app/screens/StatusMenuView.h"
#include "app/ui/Symbols.h"
#include "app/ui/VardelTheme.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tesmerin {

MenuBarItem::MenuBarItem(MonitorViewModel& monitor, StatusMenuView& menu, QObject* parent)
    : QObject(parent)
    , m_monitor(monitor)
    , m_tray(new QSystemTrayIcon(this))
{
    m_tray->setContextMenu(menu.menu());
    m_tray->setToolTip(QStringLiteral("Tesmerin"));
    // A left click opens the same menu as the context click, as a menu bar item does.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click opens the menu at the icon's centre. Without a context menu it does
        // nothing.
        if (reason == QSystemTrayIcon::Trigger && m_tray->contextMenu()) {
            m_tray->contextMenu()->popup(m_tray->geometry().center());
        }
    });
    connect(&m_monitor, &MonitorViewModel::watchedAppsChanged, this, &MenuBarItem::refresh);
    refresh();
}

QString MenuBarItem::symbolName(const MonitorViewModel& monitor)
{
    // An unprotected application outranks protected ones, so a single unprotected instance shows
    // the warning shield.
    if (monitor.anyUnprotected()) {
        return QStringLiteral("exclamationmark.shield");
    }
    if (monitor.anyProtected()) {
        return QStringLiteral("shield.fill");
    }
    return QStringLiteral("shield.lefthalf.filled");
}

void MenuBarItem::refresh()
{
    m_symbol = symbolName(m_monitor);
    // The colour is resolved against the application palette when refresh() runs, and the icon
    // keeps it until the next refresh.
    const QPalette palette = QApplication::palette();
    // Tray icons are small and all three symbols share the shield; the colour carries the state as well.
    const QColor color = m_symbol == QLatin1String("exclamationmark.shield") ? VardelTheme::vardelWarn.resolve(palette)
        : m_symbol == QLatin1String("shield.fill")                           ? VardelTheme::vardelOk.resolve(palette)
                                                                              : VardelTheme::vardelText2.resolve(palette);
    m_tray->setIcon(Symbols::icon(m_symbol, color, 22));
}

void MenuBarItem::setInserted(bool inserted)
{
    // The icon is hidden rather than destroyed, so it can be shown again with the same menu.
    m_tray->setVisible(inserted);
}

bool MenuBarItem::isInserted() const
{
    return m_tray->isVisible();
}

} // namespace tesmerin
