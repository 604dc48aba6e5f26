#pragma once

#include <QHash>

#include <mutex>

namespace tesmerin {

// A process-wide table of answers guarded by a lock. The answer is computed outside the lock, so two threads
// that miss on the same key may both compute it; the later store wins. Entries are never removed.
template <typename Key, typename Value> class LockedCache {
public:
    template <typename Compute> Value valueFor(const Key& key, Compute compute)
    {
        {
            const std::lock_guard guard(m_lock);
            if (const auto found = m_values.constFind(key); found != m_values.constEnd()) {
                return *found;
            }
        }
        const Value value = compute();
        const std::lock_guard guard(m_lock);
        m_values.insert(key, value);
        return value;
    }

private:
    std::mutex m_lock;
    QHash<Key, Value> m_values;
};

} // namespace tesmerin
