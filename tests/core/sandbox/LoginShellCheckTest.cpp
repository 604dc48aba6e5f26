/*
 * Tests check LoginShellCheck::usesLoginBinary, which scans a file's bytes for the exact,
 * case-sensitive sequence "/usr/bin/login" anywhere in it, even across read-chunk boundaries. It
 * answers false for a missing path, a folder, an empty file, a named pipe, an unreadable file or
 * one larger than maximumScannedSize. Answers are cached by the path string as asked and never
 * refreshed, and concurrent callers must still get consistent answers. An AppBundle overload
 * checks the bundle's executable.
 */
#include "core/sandbox/LoginShellCheck.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using tesmerin::AppBundle;
using tesmerin::LoginShellCheck;
using tesmerin::test::TempHome;

namespace {

// A sparse file of `size` bytes with `tail` written at its very end.
QString sparseFileEndingWith(const TempHome& dir, const QString& name, qint64 size, const QByteArray& tail)
{
    // Growing the file with resize leaves the bytes before the tail as a hole, so even the 512 MiB
    // case costs little disk space.
    const QString path = dir.write(name, "");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.resize(size));
    EXPECT_TRUE(file.seek(size - tail.size()));
    EXPECT_EQ(file.write(tail), tail.size());
    return path;
}

} // namespace

TEST(LoginShellCheckTest, FindsTheLoginPathAnywhereInTheFile)
{
    // Padding of 1 MiB minus 5 places the needle across the 1 MiB boundary: "/usr/" falls before
    // it and "bin/login" after.
    const QByteArray chunkPadding(1024 * 1024 - 5, 'x');
    const struct {
        const char* name;
        QByteArray content;
        bool expected;
    } cases[] = {
        { "exact", "/usr/bin/login", true },
        { "inside binary data",
            QByteArray("\x7f"
                       "ELF\0\0\x01",
                7)
                + "/usr/bin/login" + QByteArray("\0\xff", 2),
            true },
        { "start of a longer path", "exec /usr/bin/login-helper -f", true },
        { "only a prefix", "/usr/bin/logi", false },
        { "other case", "/USR/BIN/LOGIN", false },
        { "spaced out", "/usr/bin /login", false },
        { "split across read chunks", chunkPadding + "/usr/bin/login", true },
        { "after many chunks", QByteArray(3 * 1024 * 1024 + 7, '\0') + "/usr/bin/login", true },
        { "single byte", "/", false },
    };
    // A fresh home per case gives each file a new path, so the per-path cache never hands back an
    // earlier case's answer.
    for (const auto& c : cases) {
        TempHome dir;
        EXPECT_EQ(LoginShellCheck::usesLoginBinary(dir.write("exe", c.content)), c.expected) << c.name;
    }
}

TEST(LoginShellCheckTest, UnreadableEmptyAndSpecialFilesAnswerFalse)
{
    TempHome dir;
    const QString fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString empty = dir.write("empty", "");
    const QString unreadable = dir.write("unreadable", "/usr/bin/login");
    // With every permission bit cleared, the file is unreadable except to root, hence the euid
    // check below.
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    for (const QString& path : { dir.path("missing"), dir.mkdir("folder"), empty, fifo }) {
        EXPECT_FALSE(LoginShellCheck::usesLoginBinary(path)) << path.toStdString();
    }
    if (::geteuid() != 0) {
        EXPECT_FALSE(LoginShellCheck::usesLoginBinary(unreadable));
    }
}

// 2^29 bytes (536,870,912) are still scanned, while one byte more is refused, although the needle
// sits in the final 14 bytes both times.
TEST(LoginShellCheckTest, SizeLimitIsInclusive)
{
    TempHome dir;
    const qint64 limit = qint64(1) << 29;
    EXPECT_EQ(LoginShellCheck::maximumScannedSize, limit);
    EXPECT_TRUE(LoginShellCheck::usesLoginBinary(sparseFileEndingWith(dir, "at-limit", limit, "/usr/bin/login")));
    EXPECT_FALSE(
        LoginShellCheck::usesLoginBinary(sparseFileEndingWith(dir, "over-limit", limit + 1, "/usr/bin/login")));
}

// New content at the same path leaves the first false in place, while a symlink is a different key
// and so is scanned afresh.
TEST(LoginShellCheckTest, FirstAnswerPerPathIsKept)
{
    TempHome dir;
    const QString exe = dir.write("exe", "nothing here");
    QFile::link(exe, dir.path("alias"));
    EXPECT_FALSE(LoginShellCheck::usesLoginBinary(exe));
    dir.write("exe", "now /usr/bin/login");
    EXPECT_FALSE(LoginShellCheck::usesLoginBinary(exe)) << "a cached answer is never refreshed";
    EXPECT_TRUE(LoginShellCheck::usesLoginBinary(dir.path("alias"))) << "the cache is keyed by the path as asked";
}

// The AppBundle overload reads Contents/MacOS/<CFBundleExecutable>, where the needle is placed
// here.
TEST(LoginShellCheckTest, BundleIsCheckedThroughItsExecutable)
{
    TempHome dir;
    dir.write("Term.app/Contents/Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
        "<string>Term</string></dict></plist>");
    dir.write("Term.app/Contents/MacOS/Term", "spawn /usr/bin/login -pfl user");
    EXPECT_TRUE(LoginShellCheck::usesLoginBinary(AppBundle(dir.path("Term.app"))));
}

// Eight threads query forty paths at once; odd indices hold the needle and even ones
// "/usr/bin/logout", which shares only the "/usr/bin/log" prefix, so any mixed-up cache entry
// shows as a wrong count.
TEST(LoginShellCheckTest, ConcurrentCallersAgree)
{
    TempHome dir;
    std::vector<QString> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back(dir.write(QString("exe%1").arg(i), i % 2 ? "x/usr/bin/login" : "x/usr/bin/logout"));
    }
    std::atomic<int> wrong{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < int(paths.size()); ++i) {
                if (LoginShellCheck::usesLoginBinary(paths[size_t(i)]) != (i % 2 == 1)) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}
