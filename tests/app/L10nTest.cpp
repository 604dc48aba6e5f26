/*
 * Tests the L10n object: key lookup in English and German, filling placeholders, how the stored
 * interface-language setting resolves against the preferred languages, what setting a new value
 * writes and signals, and how library errors become user text. Each test builds L10n over a
 * UserDefaults file in a temporary home, plus a lambda that supplies the preferred languages and
 * counts how often they are read. Most of the includes are there for the error types whose
 * descriptions are checked.
 */
#include "app/l10n/L10n.h"
#include "app/flow/LauncherStarter.h"
#include "core/dock/DockStarterGenerator.h"
#include "core/launcher/LauncherStore.h"
#include "core/project/ProjectConfig.h"
#include "core/proxy/DomainFilterProxy.h"
#include "core/sandbox/AppBundle.h"
#include "core/sandbox/SandboxRunner.h"
#include "core/shell/ShellSession.h"
#include "core/terminal/CommandLineTool.h"
#include "core/terminal/TerminalShellLauncher.h"
#include "core/util/FileSystemError.h"
#include "core/util/Json.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace tesmerin {
namespace {

class L10nTest : public ::testing::Test {
protected:
    // Each call builds a new, independent L10n. The lambda copies `languages` and bumps the
    // fixture counter on every read, so a test can count how many times resolution ran.
    std::unique_ptr<L10n> make(const QStringList& languages = { QStringLiteral("en-US") })
    {
        // Captures `this` for the counter, so the returned object must not outlive the fixture.
        return std::make_unique<L10n>(defaults, [this, languages] {
            ++preferredLanguageReads;
            return languages;
        });
    }

    // Built lazily on first use and then reused. Lookups in a loop share one German instance, and
    // it reads the defaults as they stand at that first call.
    L10n& german()
    {
        if (!m_german) {
            m_german = make({ QStringLiteral("de-DE") });
        }
        return *m_german;
    }

    test::TempHome home;
    // Its initialiser uses `home`, so `home` must stay declared above it; members are initialised
    // in declaration order.
    UserDefaults defaults{ home.path("defaults.json") };
    int preferredLanguageReads = 0;

private:
    // Declared after `defaults` and `home`, so it is destroyed before the defaults it reads from.
    std::unique_ptr<L10n> m_german;
};

struct LookupCase {
    const char* key;
    const char* en;
    const char* de;
};

TEST_F(L10nTest, looksUpTextsInTheResolvedLanguage)
{
    const LookupCase cases[] = {
        { "common.cancel", "Cancel", "Abbrechen" },
        { "menu.quit", "Quit Tesmerin", "Tesmerin beenden" },
        { "cmd.paste", "Paste", "Einsetzen" },
        { "status.notRunning", "not running", "nicht laufend" },
    };
    const auto english = make();
    for (const auto& row : cases) {
        EXPECT_EQ(english->tr(row.key), QString::fromUtf8(row.en));
        // `german()` returns the same instance on every pass, so only the first row creates it.
        EXPECT_EQ(german().tr(row.key), QString::fromUtf8(row.de));
    }
}

// An unknown key comes back verbatim and is never formatted: "no.such.%@" with "filled" stays
// "no.such.%@".
TEST_F(L10nTest, unknownKeyGivesTheKeyEvenWithArguments)
{
    const auto english = make();
    EXPECT_EQ(english->tr("no.such.key"), "no.such.key");
    EXPECT_EQ(english->tr("no.such.%@", "filled"), "no.such.%@");
    EXPECT_EQ(german().tr("menu.nothing", 3, "x"), "menu.nothing");
}

// With no arguments the text is returned unformatted, so "%@" stays visible rather than becoming
// empty.
TEST_F(L10nTest, withoutArgumentsThePlaceholderStaysVisible)
{
    EXPECT_EQ(make()->tr("error.load"), "Launchers could not be loaded: %@");
    EXPECT_EQ(german().tr("error.load"), "Launcher konnten nicht geladen werden: %@");
}

// The variadic form and the braced-list form are both accepted. In the last case the argument
// contains "%@", which is inserted literally and not filled again.
TEST_F(L10nTest, fillsArgumentsInBothLanguages)
{
    EXPECT_EQ(make()->tr("card.grants", 4, "blocked"), "4 folders/files granted · network blocked");
    EXPECT_EQ(german().tr("card.grants", { 4, "blockiert" }), "4 Ordner/Dateien freigegeben · Netzwerk blockiert");
    EXPECT_EQ(german().tr("menu.stop", QStringLiteral("%@ Mail")), "„%@ Mail“ stoppen");
}

// A null `stored` means the setting key is removed before the L10n is built.
struct ResolutionCase {
    const char* stored;
    QStringList languages;
    InterfaceLanguage setting;
    const char* resolved;
};

// Traced rows: with nothing stored and languages fr-FR, de-AT, en-US, "fr" is unsupported and
// "de-AT" gives "de". "gsw-CH" is not German, so "de-CH" wins. "DE-ch" shows that preferred
// languages match case-insensitively. A stored value must match exactly: "fr" and "DE" both fall
// back to system and resolve from the preferred list. An empty list gives "en".
TEST_F(L10nTest, resolvesTheStoredSettingAgainstPreferredLanguages)
{
    const ResolutionCase cases[] = {
        { nullptr, { "fr-FR", "de-AT", "en-US" }, InterfaceLanguage::system, "de" },
        { nullptr, { "en-GB", "de-DE" }, InterfaceLanguage::system, "en" },
        { "system", { "gsw-CH", "de-CH" }, InterfaceLanguage::system, "de" },
        { "system", { "DE-ch" }, InterfaceLanguage::system, "de" },
        { "system", { "fr" }, InterfaceLanguage::system, "en" },
        { "system", {}, InterfaceLanguage::system, "en" },
        { "de", { "en-US" }, InterfaceLanguage::de, "de" },
        { "en", { "de-DE" }, InterfaceLanguage::en, "en" },
        { "fr", { "de-DE" }, InterfaceLanguage::system, "de" },
        { "DE", { "en-US" }, InterfaceLanguage::system, "en" },
    };
    for (const auto& row : cases) {
        // Labels any failure with the stored value, or "(absent)".
        SCOPED_TRACE(row.stored ? row.stored : "(absent)");
        if (row.stored) {
            defaults.setValue(L10n::settingKey, QString::fromUtf8(row.stored));
        } else {
            defaults.remove(L10n::settingKey);
        }
        // A fresh object per row, because the stored setting and the preferred languages are read
        // when it is built.
        const auto l10n = make(row.languages);
        EXPECT_EQ(l10n->setting(), row.setting);
        EXPECT_EQ(l10n->resolved(), row.resolved);
    }
}

// A non-string stored value (here a bool) is read as system rather than failing.
TEST_F(L10nTest, aStoredValueThatIsNoStringMeansSystem)
{
    defaults.setValue(L10n::settingKey, true);
    const auto l10n = make({ QStringLiteral("de") });
    EXPECT_EQ(l10n->setting(), InterfaceLanguage::system);
    EXPECT_EQ(l10n->resolved(), "de");
}

// Building an L10n over an unsupported stored value ("fr") must not rewrite it to "system". This
// is checked by comparing the file bytes after syncing both before and after.
TEST_F(L10nTest, creationWritesNothing)
{
    defaults.setValue(L10n::settingKey, QStringLiteral("fr"));
    defaults.sync();
    const QByteArray before = home.read("defaults.json");
    const auto l10n = make();
    defaults.sync();
    EXPECT_EQ(home.read("defaults.json"), before);
    EXPECT_EQ(defaults.string(L10n::settingKey), QStringLiteral("fr"));
}

// Trace of the counts: setting de emits settingChanged (1) and resolvedChanged, en to de (1).
// Setting de again emits settingChanged (2) but not resolvedChanged. Setting system emits
// settingChanged (3) and resolvedChanged, de to en (2). Each of the three calls reads the
// preferred languages once.
TEST_F(L10nTest, assigningTheSettingPersistsItAndResolvesAgain)
{
    const auto l10n = make({ QStringLiteral("en-US") });
    int settingSignals = 0;
    int resolvedSignals = 0;
    QObject::connect(l10n.get(), &L10nSignals::settingChanged, [&] { ++settingSignals; });
    QObject::connect(l10n.get(), &L10nSignals::resolvedChanged, [&] { ++resolvedSignals; });
    const int readsBefore = preferredLanguageReads;

    l10n->setSetting(InterfaceLanguage::de);
    EXPECT_EQ(l10n->resolved(), "de");
    EXPECT_EQ(l10n->tr("common.cancel"), "Abbrechen");
    // A second UserDefaults opened on the same file shows the new value was written through to
    // disk, not just kept in memory.
    EXPECT_EQ(UserDefaults(home.path("defaults.json")).string(L10n::settingKey), QStringLiteral("de"));

    l10n->setSetting(InterfaceLanguage::de);
    l10n->setSetting(InterfaceLanguage::system);
    EXPECT_EQ(l10n->resolved(), "en");
    EXPECT_EQ(defaults.string(L10n::settingKey), QStringLiteral("system"));
    EXPECT_EQ(settingSignals, 3);
    EXPECT_EQ(resolvedSignals, 2);
    EXPECT_EQ(preferredLanguageReads - readsBefore, 3);

    // After the last assignment "system" is stored, so a new instance reports system even though
    // its preferred language is German.
    EXPECT_EQ(make({ QStringLiteral("de-DE") })->setting(), InterfaceLanguage::system);
}

// A duplicate short name with a display name uses the two-argument duplicate-name text. Without
// one, it uses the short-name-only text.
TEST_F(L10nTest, describesStoreErrors)
{
    const auto english = make();
    EXPECT_EQ(english->describe(LauncherStoreError::notFound("mail")), "Launcher not found: mail");
    EXPECT_EQ(german().describe(LauncherStoreError::notFound("mail")), "Launcher nicht gefunden: mail");
    EXPECT_EQ(english->describe(LauncherStoreError::duplicateShortName("mail", QStringLiteral("Apple Mail"))),
        "A launcher named „Apple Mail“ already exists (short name „mail“).");
    EXPECT_EQ(german().describe(LauncherStoreError::duplicateShortName("mail", QStringLiteral("Apple Mail"))),
        "Ein Launcher namens „Apple Mail“ existiert bereits (Kurzname „mail“).");
    EXPECT_EQ(english->describe(LauncherStoreError::duplicateShortName("mail")),
        "A launcher with the short name “mail“ already exists.");
    EXPECT_EQ(german().describe(LauncherStoreError::duplicateShortName("mail")),
        "Ein Launcher mit dem Kurznamen „mail“ existiert bereits.");
}

// A start failure carries finished text. It is returned as given: it is not looked up as a key,
// even when it looks like one, and it is not formatted.
TEST_F(L10nTest, describesAStartFailureWithItsOwnText)
{
    for (const char* text : { "common.cancel", "Start fehlgeschlagen: %@", "„Mail“ kann nicht starten" }) {
        EXPECT_EQ(german().describe(LauncherStarter::StartFailure(QString::fromUtf8(text))), QString::fromUtf8(text));
    }
}

// The script's message fills the single placeholder of the terminal-open text. The message's own
// "%@" survives because filling is a single pass.
TEST_F(L10nTest, describesATerminalLaunchFailureWithTheAutomationHint)
{
    const auto error = TerminalShellLauncher::LaunchError::scriptFailed(QStringLiteral("kein Terminal %@"));
    EXPECT_EQ(make()->describe(error),
        "The sandboxed shell could not be opened: kein Terminal %@ — allow Tesmerin to control your terminal under "
        "System Settings → Privacy & Security → Automation.");
    EXPECT_EQ(german().describe(error),
        "Die gesandboxte Shell konnte nicht geöffnet werden: kein Terminal %@ — erlaube Tesmerin unter "
        "Systemeinstellungen → Datenschutz & Sicherheit → Automation das Steuern deines Terminals.");
}

// All three bundle error kinds map to one text, with the bundle path appended in parentheses.
TEST_F(L10nTest, describesABundleThatCannotBeInspectedWithItsPath)
{
    for (const auto kind : { AppBundleError::Kind::notFound, AppBundleError::Kind::notAnAppBundle,
             AppBundleError::Kind::missingExecutable }) {
        const AppBundleError error(kind, QStringLiteral("/Applications/Mail.app"));
        EXPECT_EQ(make()->describe(error), "This is not a readable app bundle. (/Applications/Mail.app)");
        EXPECT_EQ(german().describe(error), "Das ist kein lesbares App-Bundle. (/Applications/Mail.app)");
    }
}

// Errors shown with their own message, in either interface language.
TEST_F(L10nTest, describesTheLibrarysOtherErrorsByTheirMessage)
{
    const std::vector<std::shared_ptr<std::exception>> errors{
        std::make_shared<FileSystemError>(QStringLiteral("/tmp/x"), QStringLiteral("Keine Berechtigung")),
        std::make_shared<Json::DecodeError>("Schlüssel „id“ fehlt"),
        std::make_shared<ShellSession::PlanError>(
            ShellSession::PlanError::workingDirectoryMissing(QStringLiteral("/tmp/projekt"))),
        std::make_shared<ShellSession::PlanError>(
            ShellSession::PlanError::workingDirectoryBlocked("/home/a/.ssh/x", "/home/a/.ssh")),
        std::make_shared<ProjectConfigError>(ProjectConfigError::malformed(QStringLiteral(".tesmerin: kaputt"))),
        std::make_shared<CommandLineTool::InstallError>(CommandLineTool::InstallError::notWritable("/usr/local/bin")),
        std::make_shared<CommandLineTool::InstallError>(CommandLineTool::InstallError::noBundledBinary()),
        std::make_shared<PropertyListError>(QStringLiteral("/Applications/Mail.app/Contents/Info.plist")),
        std::make_shared<SandboxStartError>(QStringLiteral("Profil abgelehnt: Regel unbekannt")),
        std::make_shared<DomainFilterProxy::StartError>(
            DomainFilterProxy::StartError::listenerFailed("Adresse belegt")),
        std::make_shared<DomainFilterProxy::StartError>(DomainFilterProxy::StartError::listenerNotReady()),
        std::make_shared<DockStarterError>(DockStarterError::iconRenderingFailed()),
        std::make_shared<std::runtime_error>("Datei „a“ fehlt"),
    };
    // For each of these, describe returns `what()` unchanged in both languages. The non-empty
    // assertion keeps the equality from passing trivially on empty strings.
    for (const auto& error : errors) {
        const QString message = QString::fromUtf8(error->what());
        ASSERT_FALSE(message.isEmpty());
        EXPECT_EQ(make()->describe(*error), message);
        EXPECT_EQ(german().describe(*error), message);
    }
    // Index 2 is the missing-working-directory error, whose message must name the directory.
    EXPECT_TRUE(QString::fromUtf8(errors[2]->what()).contains("/tmp/projekt"));
}

// `shared()` always hands out the same object. Whatever the machine's preferred languages are, it
// resolves to one of the two supported languages.
TEST(L10nShared, isOneInstance)
{
    EXPECT_EQ(&L10n::shared(), &L10n::shared());
    const QString resolved = L10n::shared().resolved();
    EXPECT_TRUE(resolved == "de" || resolved == "en");
}

} // namespace
} // namespace tesmerin
