/*
 * Keeps the activation policy in one file-level value. Once install() has run, the policy is
 * worked out again after every window close: an application-wide event filter sees each Close
 * event and queues sync(), which sets the policy from policyFor() over the current top-level
 * widgets.
 */
#include "app/platform/DockVisibility.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>

namespace tesmerin {

namespace {

ActivationPolicy g_policy = ActivationPolicy::regular;
// Non-null once install() has run; it stops a second filter from being installed.
QObject* g_observer = nullptr;
const QString kObserverName = QStringLiteral("DockVisibility.closeObserver");

// Notices a window about to close and looks at the windows in a later turn of the event loop, once the close has
// been handled.
class CloseObserver : public QObject {
public:
    using QObject::QObject;

    std::function<void()> onClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            // Queued so that sync() runs after the close has been handled and the window is no
            // longer visible. Run at once, the closing window would still count as open.
            QMetaObject::invokeMethod(this, onClose, Qt::QueuedConnection);
        }
        // Returning false lets the close event reach the window unchanged.
        return false;
    }
};

bool isTitledMainWindow(const QWidget* widget)
{
    return widget->isVisible() && widget->windowType() == Qt::Window && !qobject_cast<const QDialog*>(widget)
        && !widget->windowFlags().testFlag(Qt::FramelessWindowHint);
}

} // namespace

void DockVisibility::install()
{
    if (g_observer) {
        return;
    }
    // Parented to qApp, so it is destroyed with the application. install() therefore needs the
    // QApplication to exist.
    auto* observer = new CloseObserver(qApp);
    observer->setObjectName(kObserverName);
    observer->onClose = &DockVisibility::sync;
    qApp->installEventFilter(observer);
    g_observer = observer;
}

bool DockVisibility::isInstalled()
{
    return g_observer != nullptr;
}

int DockVisibility::observerCount()
{
    return qApp ? int(qApp->findChildren<QObject*>(kObserverName, Qt::FindDirectChildrenOnly).size()) : 0;
}

ActivationPolicy DockVisibility::activationPolicy()
{
    return g_policy;
}

void DockVisibility::setActivationPolicy(ActivationPolicy policy)
{
    g_policy = policy;
}

ActivationPolicy DockVisibility::policyFor(const QList<QWidget*>& windows)
{
    for (const QWidget* window : windows) {
        if (isTitledMainWindow(window)) {
            return ActivationPolicy::regular;
        }
    }
    // When no window qualifies, including an empty list, the result is accessory.
    return ActivationPolicy::accessory;
}

void DockVisibility::sync()
{
    setActivationPolicy(policyFor(QApplication::topLevelWidgets()));
}

} // namespace tesmerin
