/*
 * Keeps, for one launcher, the session under way and the finished sessions, newest first. Each
 * session lists its changed paths most recently seen first, with one event per path and at most
 * cap events. Changes count only between startSession and endSession; those recorded while idle
 * are dropped.
 */
#include "core/audit/ChangeJournal.h"

#include <algorithm>

namespace tesmerin {

void JournalEvent::sawAgain(const QDateTime& at)
{
    lastSeen = at;
    ++count;
}

void JournalSession::record(const QString& path, const QDateTime& at, qint64 cap)
{
    const auto found = std::find_if(events.begin(), events.end(), [&](const JournalEvent& e) { return e.path == path; });
    if (found != events.end()) {
        found->sawAgain(at);
        // rotate moves the event to the front and keeps the order of the others: recording c in
        // [a, b, c] gives [c, a, b].
        std::rotate(events.begin(), found, found + 1);
        return;
    }
    events.insert(events.begin(), JournalEvent(path, at));
    // A negative cap counts as 0, and a cap of 0 erases the new event at once, so the session
    // keeps no events.
    const auto limit = static_cast<std::size_t>(std::max<qint64>(cap, 0));
    if (events.size() > limit) {
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(limit), events.end());
    }
}

void ChangeJournal::startSession(const QDateTime& at)
{
    if (current) {
        endSession(at);
    }
    current.emplace(at);
}

void ChangeJournal::endSession(const QDateTime& at)
{
    if (!current) {
        return;
    }
    current->end(at);
    past.insert(past.begin(), std::move(*current));
    current.reset();
}

void ChangeJournal::record(const QString& path, const QDateTime& at)
{
    if (current) {
        current->record(path, at, cap);
    }
}

} // namespace tesmerin
