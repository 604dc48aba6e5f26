// Removal of a run's session folder: only a real folder with the session name, owned by us, and never through a
// symbolic link.
#include "sandbox/exec/SessionFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <unistd.h>

using tesmerin::SessionFolder::hasSessionName;
using tesmerin::SessionFolder::remove;

namespace {

QString freshSessionPath()
{
    // Builds "/tmp/tesmerin-" plus a random 32-bit value as exactly eight lowercase hex digits,
    // zero-padded, so 0x1a2b gives "/tmp/tesmerin-00001a2b", the one form that hasSessionName
    // accepts.
    return QStringLiteral("/tmp/tesmerin-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

TEST(SandboxExecSessionFolder, RecognisesOnlySessionNames)
{
    // Only "/tmp/tesmerin-" followed by exactly eight lowercase hex digits passes. Uppercase,
    // seven or nine digits, a non-hex letter, another parent, a trailing or doubled slash, a ".."
    // step and the empty path are all refused.
    const std::vector<std::pair<std::string, bool>> cases{
        { "/tmp/tesmerin-0123abcd", true },
        { "/tmp/tesmerin-0123ABCD", false },
        { "/tmp/tesmerin-0123abc", false },
        { "/tmp/tesmerin-0123abcde", false },
        { "/tmp/tesmerin-0123abcg", false },
        { "/private/tmp/tesmerin-0123abcd", false },
        { "/tmp/tesmerin-0123abcd/", false },
        { "/tmp/tesmerin-../abcde", false },
        { "/tmp//tesmerin-0123abcd", false },
        { "/home/x/tesmerin-0123abcd", false },
        { "", false },
    };
    for (const auto& [path, expected] : cases) {
        // Streaming the path names the failing case in the test output.
        EXPECT_EQ(hasSessionName(path), expected) << path;
    }
}

TEST(SandboxExecSessionFolder, RemovesTheTreeButNothingALinkPointsTo)
{
    // The victim folder lies outside the session; its "keep" file must survive because links
    // inside the session point at it.
    QTemporaryDir victim;
    QFile(victim.path() + "/keep").open(QIODevice::WriteOnly);
    const QString session = freshSessionPath();
    QDir().mkpath(session + "/tmux/deep/er");
    QDir().mkpath(session + "/tmp");
    QFile(session + "/tmp/file").open(QIODevice::WriteOnly);
    // One link to a folder and one to a file, at different depths, so removal must delete each
    // link itself rather than descend into or unlink its target.
    QFile::link(victim.path(), session + "/tmp/link-to-folder");
    QFile::link(victim.path() + "/keep", session + "/tmux/link-to-file");

    // The folder was just made by this process, so the current uid is its owner and removal is
    // allowed.
    EXPECT_TRUE(remove(session.toStdString(), ::getuid()));
    EXPECT_FALSE(QFileInfo::exists(session));
    // If removal had followed either link, "keep" or its folder would be gone.
    EXPECT_TRUE(QFileInfo::exists(victim.path() + "/keep"));
}

TEST(SandboxExecSessionFolder, LeavesALinkNamedLikeASession)
{
    QTemporaryDir victim;
    QFile(victim.path() + "/keep").open(QIODevice::WriteOnly);
    const QString session = freshSessionPath();
    // The session path itself is the link. The test stops here if it cannot be made, since the
    // refusal below would then prove nothing.
    ASSERT_TRUE(QFile::link(victim.path(), session));
    EXPECT_FALSE(remove(session.toStdString(), ::getuid()));
    EXPECT_TRUE(QFileInfo::exists(victim.path() + "/keep"));
    // Cleans up the link, which remove left in place.
    QFile::remove(session);
}

TEST(SandboxExecSessionFolder, LeavesAFolderOfAnotherOwner)
{
    const QString session = freshSessionPath();
    QDir().mkpath(session);
    // A uid that is not the owner is refused and the folder stays. The next call, with the real
    // owner, shows the refusal came from ownership alone.
    EXPECT_FALSE(remove(session.toStdString(), ::getuid() + 1));
    EXPECT_TRUE(QFileInfo::exists(session));
    EXPECT_TRUE(remove(session.toStdString(), ::getuid()));
    EXPECT_FALSE(QFileInfo::exists(session));
}

} // namespace

#include "sandbox/exec/SandboxExecutor.h"

#include <sys/socket.h>
#include <sys/un.h>

namespace {

// What bubblewrap leaves on the host as mount points (for an entry that vanished just before the mount, or for a
// path that never existed): only that is removed, with the folders above it that it made as well.
TEST(SandboxExecStandIns, RemovesOnlyWhatWasMadeForTheMounts)
{
    QTemporaryDir scratch;
    const QString root = scratch.path();
    QDir().mkpath(root + "/old-empty");
    QDir().mkpath(root + "/kept-parent");
    QDir().mkpath(root + "/renewed");
    // Taken before anything fresh is made: "made/inner" does not exist yet, "renewed" is still the
    // original folder, and the root itself is included.
    const auto before = tesmerin::SandboxExecutor::snapshot(
        { (root + "/made/inner").toStdString(), (root + "/renewed/inner").toStdString(), root.toStdString() });
    // A folder that vanishes after the snapshot and is made anew (another inode) counts as made for the mount.
    QDir().rename(root + "/renewed", root + "/renewed-away");
    QDir().mkpath(root + "/renewed/inner");
    // File times use the coarse clock; step past its current tick so that "old" is strictly before `since`.
    ::usleep(20000);
    // Sleeping on both sides puts "since" strictly between the old and the fresh entries.
    timespec since{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &since);
    ::usleep(20000);
    QDir().mkpath(root + "/fresh-empty");
    QDir().mkpath(root + "/fresh-full");
    QFile(root + "/fresh-full/content").open(QIODevice::WriteOnly);
    QFile(root + "/fresh-file").open(QIODevice::WriteOnly);
    QFile(root + "/kept-parent/fresh-file").open(QIODevice::WriteOnly);
    QDir().mkpath(root + "/made/inner");
    QFile written(root + "/fresh-written");
    written.open(QIODevice::WriteOnly);
    written.write("data");
    written.close();
    // A bound Unix socket is a file-system entry that is neither a folder nor a regular file; the
    // cases expect it to stay.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte short of the buffer leaves the zeroed last byte as the terminator.
    std::strncpy(address.sun_path, (root + "/socket").toLocal8Bit().constData(), sizeof address.sun_path - 1);
    ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);

    // The second value tells whether the entry must still exist after removal.
    const std::vector<std::pair<QString, bool>> cases{
        { "old-empty", true },
        { "fresh-empty", false },
        { "fresh-full", true },
        { "fresh-file", false },
        { "fresh-written", true },
        { "socket", true },
        { "kept-parent/fresh-file", false },
        { "made/inner", false },
        { "renewed/inner", false },
    };
    std::vector<std::string> paths;
    for (const auto& [name, kept] : cases) {
        paths.push_back((root + "/" + name).toStdString());
    }
    // A path that never existed is passed too; removeStandIns must pass over it without failing.
    paths.push_back((root + "/missing").toStdString());
    tesmerin::SandboxExecutor::removeStandIns(paths, before, since);
    for (const auto& [name, kept] : cases) {
        EXPECT_EQ(QFileInfo::exists(root + "/" + name), kept) << name.toStdString();
    }
    // Both parents were made after the snapshot ("renewed" as a new folder), so they go along with
    // their emptied child.
    EXPECT_FALSE(QFileInfo::exists(root + "/made")) << "made for the mount as well";
    EXPECT_FALSE(QFileInfo::exists(root + "/renewed")) << "made anew for the mount";
    EXPECT_TRUE(QFileInfo::exists(root + "/renewed-away"));
    // It existed before the snapshot, so it stays even though its fresh child was removed.
    EXPECT_TRUE(QFileInfo::exists(root + "/kept-parent")) << "existed before";
    EXPECT_TRUE(QFileInfo::exists(root));
    ::close(sock);
}

} // namespace
