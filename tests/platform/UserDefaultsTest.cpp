/*
 * Tests `UserDefaults`, a key-value store kept in a JSON file. Each test writes through one object
 * inside a block, so that object is gone before a second object reads the file. Booleans are
 * stored as JSON booleans and strings as JSON strings, so types survive a reload. `boolean` and
 * `string` return a value only when the stored type matches, while `value` returns any stored
 * value. `remove` drops a key, and a file that cannot be parsed is moved aside to
 * "<name>.unreadable" rather than overwritten.
 */
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace tesmerin {
namespace {

// One row per stored value, with what `boolean` and `string` must return after a reload; nothing
// means that accessor refuses the value.
struct StoredCase {
    const char* name;
    QVariant value;
    std::optional<bool> asBoolean;
    std::optional<QString> asString;
    // Lets gtest print the row by its name.
    friend void PrintTo(const StoredCase& row, std::ostream* out) { *out << row.name; }
};

class UserDefaultsTypes : public ::testing::TestWithParam<StoredCase> { };

TEST_P(UserDefaultsTypes, keepsTheTypeAcrossAReload)
{
    const test::TempHome home;
    const QString file = home.path("config/defaults.json");
    {
        UserDefaults defaults(file);
        defaults.setValue(QStringLiteral("key"), GetParam().value);
    }
    const UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.boolean(QStringLiteral("key")), GetParam().asBoolean);
    EXPECT_EQ(reloaded.string(QStringLiteral("key")), GetParam().asString);
    // The type must match as well, so a stored false cannot return as the string "false", nor the
    // string as a boolean.
    EXPECT_EQ(reloaded.value(QStringLiteral("key")).typeId(), GetParam().value.typeId());
}

INSTANTIATE_TEST_SUITE_P(Values, UserDefaultsTypes,
    ::testing::Values(StoredCase{ "boolFalse", QVariant(false), false, std::nullopt },
        StoredCase{ "boolTrue", QVariant(true), true, std::nullopt },
        StoredCase{ "stringFalse", QVariant(QStringLiteral("false")), std::nullopt, QStringLiteral("false") },
        StoredCase{ "stringTrue", QVariant(QStringLiteral("true")), std::nullopt, QStringLiteral("true") },
        StoredCase{ "emptyString", QVariant(QString()), std::nullopt, QString() },
        StoredCase{ "umlauts", QVariant(QStringLiteral("Grüße")), std::nullopt, QStringLiteral("Grüße") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserDefaults, writesBooleansAsJsonBooleans)
{
    const test::TempHome home;
    const QString file = home.path("defaults.json");
    {
        UserDefaults defaults(file);
        defaults.setValue(QStringLiteral("openWindowAtLaunch"), false);
        defaults.setValue(QStringLiteral("interfaceLanguage"), QStringLiteral("de"));
    }
    const QJsonObject object = QJsonDocument::fromJson(home.read("defaults.json")).object();
    // The fallback true passed to `toBool` means only a real JSON false makes this pass.
    EXPECT_TRUE(object.value("openWindowAtLaunch").isBool());
    EXPECT_FALSE(object.value("openWindowAtLaunch").toBool(true));
    EXPECT_EQ(object.value("interfaceLanguage").toString(), "de");
}

TEST(UserDefaults, readsValuesWrittenByHand)
{
    const test::TempHome home;
    // A hand-written number is neither boolean nor string, yet `value` still returns it.
    home.write("defaults.json", R"({"a": false, "b": "false", "c": 3})");
    const UserDefaults defaults(home.path("defaults.json"));
    EXPECT_EQ(defaults.boolean("a"), false);
    EXPECT_EQ(defaults.string("a"), std::nullopt);
    EXPECT_EQ(defaults.boolean("b"), std::nullopt);
    EXPECT_EQ(defaults.string("b"), QStringLiteral("false"));
    EXPECT_EQ(defaults.value("c").toInt(), 3);
    EXPECT_FALSE(defaults.value("missing").isValid());
}

TEST(UserDefaults, removeForgetsTheKey)
{
    const test::TempHome home;
    const QString file = home.path("defaults.json");
    {
        UserDefaults defaults(file);
        defaults.setValue("gone", true);
        defaults.setValue("kept", true);
        defaults.remove("gone");
    }
    const UserDefaults reloaded(file);
    EXPECT_FALSE(reloaded.value("gone").isValid());
    EXPECT_EQ(reloaded.boolean("kept"), true);
}

// The unparsable file reads as empty, and after the next write its old bytes survive unchanged
// under the .unreadable name, while the new file holds the new value.
TEST(UserDefaults, keepsAnUnreadableFileAsideInsteadOfOverwritingIt)
{
    const test::TempHome home;
    home.write("defaults.json", "{not json");
    {
        UserDefaults defaults(home.path("defaults.json"));
        EXPECT_FALSE(defaults.value("x").isValid());
        defaults.setValue("x", true);
    }
    EXPECT_EQ(home.read("defaults.json.unreadable"), QByteArray("{not json"));
    EXPECT_EQ(UserDefaults(home.path("defaults.json")).boolean("x"), true);
}

TEST(UserDefaults, defaultFileLiesInTheConfigurationFolder)
{
    // The file is Tesmerin/Tesmerin.json below the configuration folder named by XDG_CONFIG_HOME.
    EXPECT_TRUE(UserDefaults::defaultFile().endsWith("/Tesmerin/Tesmerin.json"));
    EXPECT_TRUE(UserDefaults::defaultFile().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
}

} // namespace
} // namespace tesmerin
