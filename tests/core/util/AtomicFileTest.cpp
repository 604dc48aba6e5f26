/*
 * Checks that AtomicFile::write replaces a whole file and applies a requested mode, and that on
 * failure it throws FileSystemError while the old file stays intact.
 */
#include "core/util/AtomicFile.h"
#include "core/util/FileSystemError.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

using namespace tesmerin;

namespace {

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFiles)
{
    test::TempHome tree;
    const QString file = tree.write(QStringLiteral("f.json"), "old content that is longer");
    AtomicFile::write(file, "new");
    EXPECT_EQ(tree.read(QStringLiteral("f.json")), QByteArray("new"));
    // Hidden also lists dot-named leftovers, and the longer old content shows that none of it
    // survives.
    EXPECT_EQ(QDir(tree.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f.json"});
}

TEST(AtomicFile, AppliesRequestedPermissions)
{
    test::TempHome tree;
    const QString file = tree.path(QStringLiteral("secret"));
    AtomicFile::write(file, "x", 0600);
    const auto permissions = QFileInfo(file).permissions();
    EXPECT_TRUE(permissions.testFlag(QFileDevice::ReadOwner));
    EXPECT_FALSE(permissions.testFlag(QFileDevice::ReadOther));
    EXPECT_FALSE(permissions.testFlag(QFileDevice::ReadGroup));
}

TEST(AtomicFile, FailsWithTheFileSystemErrorAndKeepsTheOldFile)
{
    test::TempHome tree;
    EXPECT_THROW(AtomicFile::write(tree.path(QStringLiteral("missing-folder/f")), "x"), FileSystemError);

    const QString folder = tree.mkdir(QStringLiteral("ro"));
    const QString file = tree.write(QStringLiteral("ro/f"), "kept");
    // With only read and execute on the folder, no entry can be created there, so the write must
    // fail and f must keep its content.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) { // root may write anywhere
        EXPECT_THROW(AtomicFile::write(file, "lost"), FileSystemError);
        EXPECT_EQ(tree.read(QStringLiteral("ro/f")), QByteArray("kept"));
    }
    // Write permission is given back so the tree is writable again after the test.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
