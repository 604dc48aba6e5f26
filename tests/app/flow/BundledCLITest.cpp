/*
 * Tests that BundledCLI::binaryPath finds the helper at Contents/Helpers/tesmerin inside a bundle
 * only when it is an executable regular file, and looks for it again on each call. It also tests
 * that runningBundlePath is the cleaned path two folders above the application's directory.
 */
#include "app/flow/BundledCLI.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace tesmerin {
namespace {

TEST(BundledCLI, findsOnlyAnExecutableFileInTheBundle)
{
    const test::TempHome home;
    const QString tool = home.write("Good.app/Contents/Helpers/tesmerin", "#!/bin/sh\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString plain = home.write("Plain.app/Contents/Helpers/tesmerin", "#!/bin/sh\n");
    QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner);
    home.mkdir("Folder.app/Contents/Helpers/tesmerin");
    home.mkdir("Empty.app/Contents/Helpers");

    // Only the owner-executable file counts. A file without the execute bit, a folder at the
    // tool's path, a Helpers folder without the tool and a bundle that does not exist all give
    // nullopt.
    const struct {
        const char* bundle;
        std::optional<QString> expected;
    } cases[] = {
        { "Good.app", tool },
        { "Plain.app", std::nullopt },
        { "Folder.app", std::nullopt },
        { "Empty.app", std::nullopt },
        { "Missing.app", std::nullopt },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(BundledCLI::binaryPath(home.path(row.bundle)), row.expected) << row.bundle;
    }
}

TEST(BundledCLI, isLookedUpAgainOnEveryCall)
{
    const test::TempHome home;
    const QString bundle = home.mkdir("Tesmerin.app");
    // The first call finds nothing; a result kept per bundle would still be nullopt at the second
    // check below.
    EXPECT_EQ(BundledCLI::binaryPath(bundle), std::nullopt);
    const QString tool = home.write("Tesmerin.app/Contents/Helpers/tesmerin", "#!/bin/sh\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(BundledCLI::binaryPath(bundle), tool);
}

TEST(BundledCLI, runningBundleLiesTwoFoldersAboveTheExecutable)
{
    EXPECT_EQ(BundledCLI::runningBundlePath(),
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")));
    // The result must be cleaned, not the raw concatenation ending in "/../..".
    EXPECT_FALSE(BundledCLI::runningBundlePath().endsWith(QLatin1String("/..")));
}

} // namespace
} // namespace tesmerin
