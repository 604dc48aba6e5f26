#pragma once

#include <QList>

class QWidget;

namespace tesmerin {

// Whether the application shows in the task bar or dock, or lives in the tray alone. Linux has no such switch,
// so the policy is kept as a value that the rest of the application may read.
enum class ActivationPolicy { regular = 0, accessory = 1 };

// Keeps the activation policy in step with the windows: after a window closes, the application stays regular only
// while a visible, titled main window is still open (dialogs and tool windows do not count).
class DockVisibility {
public:
    // Starts watching window closes; calling it again does nothing.
    static void install();
    static bool isInstalled();
    // How many close observers are in place: 0 before install(), 1 after.
    static int observerCount();

    static ActivationPolicy activationPolicy();
    // The main window sets the policy to regular itself when it is shown.
    static void setActivationPolicy(ActivationPolicy policy);

    // The policy the given top-level windows call for, walking them in order.
    static ActivationPolicy policyFor(const QList<QWidget*>& windows);

private:
    static void sync();
};

} // namespace tesmerin
