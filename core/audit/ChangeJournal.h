#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tesmerin {

// One changed path within a protected run: when it was last seen and how often.
struct JournalEvent {
    QString path;
    QDateTime lastSeen;
    qint64 count = 1;

    JournalEvent(const QString& path, const QDateTime& at) : path(path), lastSeen(at) { }

    const QString& id() const { return path; }
    void sawAgain(const QDateTime& at);

    bool operator==(const JournalEvent&) const = default;
};

// One protected run of a launcher's application: the paths it changed, most recently seen first.
struct JournalSession {
    QUuid id = QUuid::createUuid();
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    std::vector<JournalEvent> events;

    explicit JournalSession(const QDateTime& startedAt) : startedAt(startedAt) { }

    bool isActive() const { return !endedAt.has_value(); }
    void end(const QDateTime& at) { endedAt = at; }

    // Moves a known path to the front (counting it again) or puts a new one there, keeping at most `cap` events.
    void record(const QString& path, const QDateTime& at, qint64 cap);

    bool operator==(const JournalSession&) const = default;
};

// The journal of one launcher: the session under way, if any, and the finished ones, newest first. In memory only.
struct ChangeJournal {
    qint64 cap = 0;
    std::optional<JournalSession> current;
    std::vector<JournalSession> past;

    explicit ChangeJournal(qint64 cap) : cap(cap) { }

    bool isActive() const { return current.has_value(); }
    // Ends a session under way (at the same moment) and opens a new one.
    void startSession(const QDateTime& at);
    // Files the session under way at the front of `past`; nothing when idle.
    void endSession(const QDateTime& at);
    // Records a change in the session under way; nothing when idle.
    void record(const QString& path, const QDateTime& at);
};

} // namespace tesmerin
