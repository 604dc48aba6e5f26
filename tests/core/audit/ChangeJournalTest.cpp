/*
 * Checks the journal's session model. A JournalSession keeps one event per path: a repeated path
 * moves to the front and its count rises, and paths beyond the cap passed to record are dropped,
 * oldest first. ChangeJournal holds an optional current session and a list of past sessions,
 * newest first. Recording or ending with no session under way does nothing, and starting a session
 * closes the one under way at that same moment.
 */
#include "core/audit/ChangeJournal.h"

#include <gtest/gtest.h>

using namespace tesmerin;

namespace {

// Builds a UTC instant that many seconds after the epoch, so the assertions can compare exact
// times such as t(3).
QDateTime t(int seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Collects the event paths front first, so a whole ordering is checked in one assertion.
QStringList paths(const JournalSession& session)
{
    QStringList result;
    for (const JournalEvent& event : session.events) {
        result << event.path;
    }
    return result;
}

TEST(ChangeJournal, RepeatedPathMovesToTheFrontAndCounts)
{
    JournalSession session(t(0));
    session.record("/a", t(1), 500);
    session.record("/b", t(2), 500);
    session.record("/a", t(3), 500);
    ASSERT_EQ(session.events.size(), 2u);
    EXPECT_EQ(session.events[0].path, QStringLiteral("/a"));
    EXPECT_EQ(session.events[0].count, 2);
    EXPECT_EQ(session.events[0].lastSeen, t(3));
    EXPECT_EQ(session.events[1].path, QStringLiteral("/b"));
    EXPECT_EQ(session.events[1].count, 1);
    EXPECT_EQ(session.events[1].lastSeen, t(2));
}

TEST(ChangeJournal, CapKeepsTheMostRecentPaths)
{
    JournalSession session(t(0));
    for (const char* path : {"/a", "/b", "/c"}) {
        // With a cap of 2, /a is pushed out when /c arrives, which leaves /c then /b. Recording /b
        // again moves it ahead of /c without growing the list.
        session.record(path, t(1), 2);
    }
    EXPECT_EQ(paths(session), (QStringList{"/c", "/b"}));
    session.record("/b", t(2), 2);
    EXPECT_EQ(paths(session), (QStringList{"/b", "/c"}));

    JournalSession none(t(0));
    // A cap of zero keeps no events at all.
    none.record("/a", t(1), 0);
    EXPECT_TRUE(none.events.empty());
}

TEST(ChangeJournal, SessionsStartEndAndFileNewestFirst)
{
    ChangeJournal journal(500);
    // No session has been started, so this record and endSession have no effect and nothing is
    // filed.
    journal.record("/ignored", t(0));
    journal.endSession(t(0));
    EXPECT_FALSE(journal.isActive());
    EXPECT_TRUE(journal.past.empty());

    journal.startSession(t(1));
    journal.record("/x", t(2));
    const QUuid first = journal.current->id;
    journal.startSession(t(5)); // ends the run under way at the same moment
    ASSERT_EQ(journal.past.size(), 1u);
    EXPECT_EQ(journal.past[0].id, first);
    EXPECT_EQ(journal.past[0].endedAt, t(5));
    EXPECT_EQ(paths(journal.past[0]), QStringList{"/x"});
    EXPECT_TRUE(journal.current->events.empty());
    EXPECT_NE(journal.current->id, first);

    journal.endSession(t(6));
    journal.startSession(t(7));
    journal.endSession(t(8));
    // Three sessions are filed. Index 0 is the latest (started at 7) and index 2 is the first
    // (started at 1).
    ASSERT_EQ(journal.past.size(), 3u);
    EXPECT_EQ(journal.past[0].startedAt, t(7));
    EXPECT_EQ(journal.past[2].startedAt, t(1));
    EXPECT_FALSE(journal.current.has_value());
}

TEST(ChangeJournal, SessionsStartedTogetherDifferByIdAndEndMayRepeat)
{
    JournalSession a(t(1));
    JournalSession b(t(1));
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(a.isActive());
    // end may be called twice, and the second call overwrites endedAt.
    a.end(t(2));
    a.end(t(3));
    EXPECT_EQ(a.endedAt, t(3));
    EXPECT_FALSE(a.isActive());
}

} // namespace
