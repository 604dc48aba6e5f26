#pragma once

#include <QString>
#include <QStringList>

namespace tesmerin {

// Each entry of the list passed through `transform`, in order.
template <typename Transform> QStringList mapped(const QStringList& list, Transform transform)
{
    QStringList result;
    result.reserve(list.size());
    for (const QString& entry : list) {
        result << transform(entry);
    }
    return result;
}

} // namespace tesmerin
