/*
 * Builds the real clock: steady time plus a pause on a single-shot QTimer whose continuation is
 * dropped once the context object is gone.
 */
#include "app/flow/FlowClock.h"

#include <QPointer>
#include <QTimer>

namespace tesmerin {

FlowClock FlowClock::system(QObject* context)
{
    return FlowClock{
        [] { return std::chrono::steady_clock::now(); },
        [guard = QPointer<QObject>(context)](Duration duration, std::function<void()> continuation) {
            if (guard) {
                QTimer::singleShot(duration, guard.data(), std::move(continuation));
            }
        },
    };
}

} // namespace tesmerin
