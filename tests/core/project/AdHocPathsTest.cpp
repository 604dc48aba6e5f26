/*
 * Tests how AdHocPaths::split sorts paths into read and write lists by the ":ro" suffix.
 */
#include "core/project/AdHocPaths.h"

#include <gtest/gtest.h>

namespace tesmerin {
namespace {

TEST(AdHocPathsTest, SplitsByTheReadOnlySuffix)
{
    EXPECT_EQ(AdHocPaths::readOnlySuffix, ":ro");
    struct Case {
        QStringList paths;
        QStringList read;
        QStringList write;
    };
    // Only an exact, lowercase ":ro" at the very end counts, so "x:RO", "dir:r" and "dir:ro/" stay
    // writable. "a:ro:ro" loses a single suffix, ":ro" becomes an empty read path, and order and
    // duplicates are kept.
    const Case cases[] = {
        { {}, {}, {} },
        { { "src", "docs:ro", "a:ro:ro", "x:RO" }, { "docs", "a:ro" }, { "src", "x:RO" } },
        { { ":ro" }, { "" }, {} },
        { { "~/notes:ro", "/abs/out", "~/notes:ro" }, { "~/notes", "~/notes" }, { "/abs/out" } },
        { { "ro", "dir:r", "dir:ro/", "dir :ro" }, { "dir " }, { "ro", "dir:r", "dir:ro/" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join('|').toStdString());
        const AdHocPaths::Split split = AdHocPaths::split(c.paths);
        EXPECT_EQ(split.read, c.read);
        EXPECT_EQ(split.write, c.write);
        EXPECT_EQ(split, (AdHocPaths::Split{ c.read, c.write }));
    }
}

} // namespace
} // namespace tesmerin
