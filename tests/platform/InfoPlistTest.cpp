/*
 * Tests `InfoPlist::Dictionary`, which reads a property list file in XML or binary form and sets a
 * status instead of failing. A file it cannot open or that is larger than `maximumSize` is
 * unreadable. Content that is not a property list is unparsable, and a list whose root is not a
 * dictionary is `notADictionary`. `string` returns a value only when the status is ok and the key
 * holds a string.
 */
#include "platform/InfoPlist.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <plist/plist.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using tesmerin::InfoPlist::Dictionary;
using tesmerin::test::TempHome;
using Status = Dictionary::Status;

namespace {

QByteArray xml(const QByteArray& body)
{
    // Wraps a body in the XML property list header and root element.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// The binary form of a dictionary holding `key` = `value`.
QByteArray binaryDictionary(const char* key, const char* value)
{
    // Builds the binary form with libplist; the output buffer is freed with `free` after it is
    // copied into the QByteArray.
    const plist_t root = plist_new_dict();
    plist_dict_set_item(root, key, plist_new_string(value));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    const QByteArray result(bytes, length);
    std::free(bytes);
    plist_free(root);
    return result;
}

// A sparse file of `size` zero bytes.
QString sizedFile(const TempHome& dir, const QString& name, qint64 size)
{
    // Resizing the empty file extends it with zero bytes, so even the over-limit case uses almost
    // no disk.
    QFile file(dir.write(name, ""));
    EXPECT_TRUE(file.resize(size));
    return file.fileName();
}

} // namespace

TEST(InfoPlistTest, StatusTellsWhyThereIsNoDictionary)
{
    TempHome dir;
    dir.mkdir("folder.plist");
    // A pipe with no writer must come back unreadable, so the reader may neither hang on it nor
    // read from it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("pipe.plist")).constData(), 0600), 0);
    const struct {
        const char* name;
        QString path;
        Status expected;
    } cases[] = {
        { "xml dictionary", dir.write("a.plist", xml("<dict><key>K</key><string>v</string></dict>")), Status::ok },
        { "binary dictionary", dir.write("b.plist", binaryDictionary("K", "v")), Status::ok },
        { "missing", dir.path("missing.plist"), Status::unreadable },
        { "folder", dir.path("folder.plist"), Status::unreadable },
        { "named pipe without a writer", dir.path("pipe.plist"), Status::unreadable },
        { "one byte over the limit", sizedFile(dir, "large.plist", Dictionary::maximumSize + 1), Status::unreadable },
        { "exactly the limit is read", sizedFile(dir, "limit.plist", Dictionary::maximumSize), Status::unparsable },
        { "empty", dir.write("empty.plist", ""), Status::unparsable },
        { "text", dir.write("text.plist", "not a property list"), Status::unparsable },
        { "truncated binary", dir.write("cut.plist", "bplist00\x01\x02"), Status::unparsable },
        { "array", dir.write("array.plist", xml("<array><string>v</string></array>")), Status::notADictionary },
        { "string", dir.write("string.plist", xml("<string>v</string>")), Status::notADictionary },
    };
    for (const auto& c : cases) {
        const Dictionary dictionary(c.path);
        EXPECT_EQ(dictionary.status(), c.expected) << c.name;
        // The lookup must fail for every status but ok.
        EXPECT_EQ(dictionary.string("K").has_value(), c.expected == Status::ok) << c.name;
    }
}

TEST(InfoPlistTest, StringsAreReadWholeAndOnlyFromStringValues)
{
    TempHome dir;
    const QString file = dir.write("Info.plist",
        xml("<dict><key>Name</key><string>Bin\xc3\xa4r</string><key>Number</key><integer>3</integer>"
            "<key>Empty</key><string></string></dict>"));
    const Dictionary dictionary(file);
    EXPECT_EQ(dictionary.string("Name"), QString::fromUtf8("Binär"));
    // A present but empty string is an empty QString, distinct from the nullopt of a missing key.
    EXPECT_EQ(dictionary.string("Empty"), QString());
    EXPECT_EQ(dictionary.string("Number"), std::nullopt);
    EXPECT_EQ(dictionary.string("Absent"), std::nullopt);
    // The free function gives the same result for one key, and nullopt for a file that does not
    // exist.
    EXPECT_EQ(tesmerin::InfoPlist::string(file, "Name"), QString::fromUtf8("Binär"));
    EXPECT_EQ(tesmerin::InfoPlist::string(dir.path("missing"), "Name"), std::nullopt);
}
