/*
 * Checks the Strings table of interface texts. It must hold exactly the expected keys with
 * non-blank English and German text, keys must be dotted lowerCamel, placeholders must agree in
 * kind and order between the languages, German texts must use German quotation marks, and selected
 * rows must be stored character for character. It also checks that Strings::firstDefect returns
 * the index of the first bad row. Placeholders are counted by a separate regex rather than the
 * table's own checker.
 */
#include "app/l10n/Strings.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>

namespace tesmerin {
namespace {

// Every key the screens, alerts, panels, menus and models look up.
constexpr const char* kExpectedKeys[] = {
    "app.tagline",
    "common.cancel",
    "common.ok",
    "common.error",
    "section.protection",
    "section.launcher",
    "section.system",
    "nav.overview",
    "nav.log",
    "nav.settings",
    "launcher.new",
    "launcher.edit",
    "launcher.notFound",
    "launcher.removed",
    "status.protectedRunning",
    "status.unprotectedRunning",
    "status.notRunning",
    "status.terminal",
    "network.allowed",
    "network.blocked",
    "network.title",
    "network.blockedHint",
    "network.allow",
    "network.block",
    "overview.title",
    "overview.sub",
    "overview.banner",
    "overview.restartProtected",
    "overview.newLauncher",
    "kpi.launchers",
    "kpi.protected",
    "kpi.unprotected",
    "empty.title",
    "empty.body",
    "empty.cta",
    "card.grants",
    "card.start",
    "card.startShell",
    "alert.startFailed",
    "alert.restart.title",
    "alert.restart.body",
    "alert.restart.action",
    "alert.unprotected.title",
    "alert.unprotected.body",
    "alert.unprotected.start",
    "alert.starterFailed",
    "alert.forceQuit.title",
    "alert.forceQuit.body",
    "alert.forceQuit.action",
    "terminal.hint.title",
    "terminal.hint.body",
    "terminal.hint.sheet",
    "terminal.hint.help",
    "terminal.hint.copy",
    "terminal.hint.copied",
    "terminal.hint.settings",
    "terminal.hint.counts",
    "cli.title",
    "cli.body",
    "cli.install",
    "cli.installed",
    "cli.manual",
    "cli.notinpath",
    "cli.missing",
    "detail.edit",
    "detail.restarting",
    "detail.stop",
    "detail.stopping",
    "detail.statusProtected",
    "detail.statusUnprotected",
    "detail.statusNotRunning",
    "detail.startHelpProtected",
    "zones.title",
    "zones.addFolder",
    "zones.externalHint",
    "zones.pendingQuestion",
    "zones.apply",
    "zones.discard",
    "zone.writable",
    "zone.writable.desc",
    "zone.readOnly",
    "zone.readOnly.desc",
    "zone.invisible",
    "zone.invisible.desc",
    "zone.fixedBlocked",
    "restart.hint",
    "journal.title",
    "journal.empty",
    "journal.lastSession",
    "journal.sessionActive",
    "audit.title",
    "audit.start",
    "audit.stop",
    "audit.recording",
    "audit.inactive",
    "audit.showAll",
    "audit.notice.ok",
    "audit.notice.noLaunchers",
    "audit.streamError",
    "dock.create",
    "dock.remove",
    "delete.cta",
    "delete.alertTitle",
    "delete.alertBody",
    "delete.confirm",
    "row.accessFor",
    "row.remove",
    "row.outsideHome",
    "a11y.appIcon",
    "a11y.fixedBlocked",
    "log.title",
    "log.sub",
    "log.filter",
    "log.allLaunchers",
    "log.empty.title",
    "log.empty.hint",
    "log.recording",
    "log.recordingEmpty",
    "log.emptyFilter",
    "settings.title",
    "settings.startup",
    "settings.openWindow",
    "settings.language",
    "settings.language.system",
    "settings.info",
    "settings.version",
    "settings.shell",
    "settings.shell.sub",
    "sheet.newTitle",
    "sheet.editTitle",
    "sheet.noApp",
    "sheet.quickPick",
    "sheet.chooseApp",
    "sheet.appLocked",
    "sheet.namePlaceholder",
    "sheet.error.notAnApp",
    "sheet.error.sandboxed",
    "sheet.suggestionsIntro",
    "sheet.preset",
    "sheet.grantFolder",
    "sheet.addFolder",
    "sheet.emptyHint",
    "sheet.shortNameKept",
    "sheet.create",
    "sheet.save",
    "step.app",
    "step.folders",
    "step.network",
    "step.shell",
    "bundles.title",
    "bundles.add",
    "menu.unprotected",
    "menu.restartProtected",
    "menu.protected",
    "menu.noLaunchers",
    "menu.openOverview",
    "menu.quit",
    "menu.startFailed",
    "menu.restartFailed",
    "menu.stop",
    "menu.stopFailed",
    "error.notSandboxable",
    "error.terminalOpen",
    "error.terminalApp",
    "error.terminateFailed",
    "error.load",
    "error.save",
    "error.remove",
    "error.starter",
    "error.noBundleID",
    "error.inProgress",
    "error.store.duplicateName",
    "error.skippedFiles",
    "error.store.notFound",
    "error.store.duplicateShortName",
    "shell.opened",
    "shell.openedFallback",
    "shell.title",
    "shell.sub",
    "shell.program",
    "shell.default",
    "shell.chooseProgram",
    "shell.login",
    "shell.choose",
    "shell.reset",
    "shell.workdir",
    "shell.workdir.current",
    "shell.workdir.hint",
    "shell.workdir.readOnly",
    "shell.workdir.granted",
    "shell.workdir.ask",
    "shell.startupFiles",
    "shell.startupFiles.hint",
    "shell.startupFiles.none",
    "shell.referenced",
    "shell.referenced.hint",
    "shell.tools",
    "shell.tools.count",
    "shell.tools.hint",
    "shell.tools.none",
    "shell.selectAll",
    "shell.selectNone",
    "shell.sandboxConfig",
    "shell.sandboxConfig.hint",
    "shell.sandboxConfig.unsupported",
    "panel.workdir.title",
    "panel.workdir.prompt",
    "panel.chooseApp.title",
    "panel.chooseApp.prompt",
    "panel.chooseFolder.title",
    "panel.chooseFolder.prompt",
    "bridge.restart.body",
    "cmd.cut",
    "cmd.copy",
    "cmd.paste",
    "cmd.selectAll",
    "cmd.closeWindow",
};

// The placeholders of a text as written, found independently of the table's own checker.
QStringList placeholders(const QString& text)
{
    // "%%" is matched so it can be skipped rather than misread. The remaining matches map to two
    // kinds: "@" is a string, and every integer form ("%d", "%ld", "%zu", …) is an int. For
    // example, "„%@“ hat %d" yields string, int.
    static const QRegularExpression pattern(QStringLiteral("%(%|@|ll[diu]|l[diu]|z[diu]|[diu])"));
    QStringList found;
    for (const auto& match : pattern.globalMatch(text)) {
        // An escaped percent sign is not a placeholder.
        if (match.captured(1) != QLatin1String("%")) {
            found << (match.captured(1) == QLatin1String("@") ? QStringLiteral("string") : QStringLiteral("int"));
        }
    }
    return found;
}

TEST(StringsTable, holdsEveryKeyWithTextsInBothLanguages)
{
    const auto& table = Strings::table();
    for (const char* key : kExpectedKeys) {
        SCOPED_TRACE(key);
        const auto found = table.constFind(QString::fromUtf8(key));
        ASSERT_NE(found, table.constEnd());
        // Trimmed first, so text made only of whitespace counts as empty.
        EXPECT_FALSE(found->en.trimmed().isEmpty());
        EXPECT_FALSE(found->de.trimmed().isEmpty());
    }
    // The table size and the row count must both equal the expected key count. Together with every
    // expected key being found, this rules out extra keys. A duplicated key in the rows would make
    // the map smaller than the row count.
    EXPECT_EQ(table.size(), qsizetype(std::size(kExpectedKeys)));
    EXPECT_EQ(Strings::rows().size(), std::size(kExpectedKeys));
}

TEST(StringsTable, keysAreLowerCamelSegmentsSeparatedByDots)
{
    // The first segment is lowerCamel, and at least one dot segment must follow.
    // "terminal.hint.title" matches; "common" or "Common.x" does not.
    static const QRegularExpression shape(QStringLiteral("^[a-z][a-z0-9]*([A-Z][a-z0-9]*)*(\\.[a-z][a-zA-Z0-9]*)+$"));
    for (const auto& row : Strings::rows()) {
        // The key is converted using its explicit size rather than a terminator.
        const QString key = QString::fromUtf8(row.key.data(), qsizetype(row.key.size()));
        EXPECT_TRUE(shape.match(key).hasMatch()) << key.toStdString();
    }
}

TEST(StringsTable, placeholdersAgreeBetweenEnglishAndGerman)
{
    const auto& table = Strings::table();
    int withPlaceholders = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        // The lists are compared whole, so order matters: "%@ of %d" against "%d von %@" fails.
        EXPECT_EQ(placeholders(it->en), placeholders(it->de)) << it.key().toStdString();
        withPlaceholders += placeholders(it->en).isEmpty() ? 0 : 1;
    }
    // Guards the regex itself: if it matched nothing, every row would trivially agree.
    EXPECT_GT(withPlaceholders, 30);
}

TEST(StringsTable, germanTextsUseGermanQuotationMarks)
{
    for (const auto& [key, text] : Strings::table().asKeyValueRange()) {
        // U+201C may appear only together with the low opening mark U+201E, as in „…“. A text that
        // has U+201C without U+201E is rejected.
        EXPECT_FALSE(text.de.contains(QChar(0x201C)) && !text.de.contains(QChar(0x201E))) << key.toStdString();
        // ASCII double quotes are never allowed in German text.
        EXPECT_FALSE(text.de.contains(QLatin1Char('"'))) << key.toStdString();
    }
}

struct GivenText {
    const char* key;
    const char* en;
    const char* de;
    friend void PrintTo(const GivenText& row, std::ostream* out) { *out << row.key; }
};

class StringsGivenText : public ::testing::TestWithParam<GivenText> { };

TEST_P(StringsGivenText, isStoredCharacterForCharacter)
{
    const auto found = Strings::table().constFind(QString::fromUtf8(GetParam().key));
    ASSERT_NE(found, Strings::table().constEnd());
    EXPECT_EQ(found->en, QString::fromUtf8(GetParam().en));
    EXPECT_EQ(found->de, QString::fromUtf8(GetParam().de));
}

INSTANTIATE_TEST_SUITE_P(Rows, StringsGivenText,
    ::testing::Values(GivenText{ "common.cancel", "Cancel", "Abbrechen" },
        GivenText{ "status.protectedRunning", "protected · running", "geschützt · läuft" },
        GivenText{
            "card.grants", "%d folders/files granted · network %@", "%d Ordner/Dateien freigegeben · Netzwerk %@" },
        GivenText{ "alert.restart.body", "“%@“ is running unprotected. Quit and restart protected?",
            "„%@“ läuft ungeschützt. Beenden und geschützt neu starten?" },
        GivenText{ "alert.forceQuit.body", "“%@“ cannot be quit normally. Force quit? Unsaved work will be lost.",
            "„%@“ lässt sich nicht normal beenden. Hart beenden? Ungesicherte Arbeit geht dabei verloren." },
        GivenText{ "alert.unprotected.title", "App already running without sandbox", "App läuft bereits ungeschützt" },
        GivenText{ "error.store.duplicateName", "A launcher named „%@“ already exists (short name „%@“).",
            "Ein Launcher namens „%@“ existiert bereits (Kurzname „%@“)." },
        GivenText{ "error.terminalOpen",
            "The sandboxed shell could not be opened: %@ — allow Tesmerin to control your terminal under "
            "System Settings → Privacy & Security → Automation.",
            "Die gesandboxte Shell konnte nicht geöffnet werden: %@ — erlaube Tesmerin unter "
            "Systemeinstellungen → Datenschutz & Sicherheit → Automation das Steuern deines Terminals." },
        GivenText{ "shell.workdir.ask", "“%@” has no workspace yet. Which folder should the sandboxed shell work in?",
            "„%@“ hat noch keinen Arbeitsordner. In welchem Ordner soll die gesandboxte Shell arbeiten?" },
        GivenText{
            "terminal.hint.counts", "%@ startup files, %@ program folders", "%@ Startdateien, %@ Programm-Ordner" },
        GivenText{ "delete.alertBody", "Remove “%@“ from the vardel? The app itself and its folders stay untouched.",
            "„%@“ aus dem Regal entfernen? Die App selbst und ihre Ordner bleiben unberührt." },
        GivenText{ "detail.restarting", "Restarting…", "Starte neu…" },
        GivenText{ "bundles.add", "Add %@ grants", "%@-Freigaben hinzufügen" },
        GivenText{ "cmd.closeWindow", "Close Window", "Fenster schließen" }),
    [](const auto& info) {
        // Test names may not contain dots, so "common.cancel" becomes "common_cancel".
        std::string name = info.param.key;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// `expected` is the index of the first bad row, or 3 (the row count) when all rows pass.
struct DefectCase {
    const char* name;
    std::array<Strings::Row, 3> rows;
    std::size_t expected;
    friend void PrintTo(const DefectCase& row, std::ostream* out) { *out << row.name; }
};

class StringsDefect : public ::testing::TestWithParam<DefectCase> { };

TEST_P(StringsDefect, findsTheFirstBadRow)
{
    EXPECT_EQ(Strings::firstDefect(GetParam().rows), GetParam().expected);
}

// Good rows: good1 has a string then an int in both languages. good2 has only "%%", so its
// differing spacing does not matter.
constexpr Strings::Row good1{ "a.one", "“%@” has %d", "„%@“ hat %d" };
constexpr Strings::Row good2{ "a.two", "100%% done", "100 %% fertig" };

// Traced cases: in duplicateKey, row 2 repeats "a.one", so 2. An empty German text or an empty key
// marks its own row. In percentIsNoPlaceholder, "50%% %@" and "%@ zu 50%%" each hold one string
// placeholder, so no row is bad and the result is 3.
INSTANTIATE_TEST_SUITE_P(Rows, StringsDefect,
    ::testing::Values(
        DefectCase{ "clean", { good1, good2, Strings::Row{ "a.three", "%ld of %lu", "%ld von %lu" } }, 3 },
        DefectCase{ "duplicateKey", { good1, good2, Strings::Row{ "a.one", "x", "y" } }, 2 },
        DefectCase{ "missingGermanPlaceholder", { good1, Strings::Row{ "b", "Open %@", "Öffnen" }, good2 }, 1 },
        DefectCase{ "extraGermanPlaceholder", { Strings::Row{ "b", "Open", "Öffnen %@" }, good1, good2 }, 0 },
        DefectCase{ "kindDiffers", { good1, good2, Strings::Row{ "b", "%d items", "%@ Einträge" } }, 2 },
        DefectCase{ "orderDiffers", { good1, good2, Strings::Row{ "b", "%@ of %d", "%d von %@" } }, 2 },
        DefectCase{ "emptyGerman", { good1, Strings::Row{ "b", "Open", "" }, good2 }, 1 },
        DefectCase{ "emptyKey", { good1, good2, Strings::Row{ "", "x", "y" } }, 2 },
        DefectCase{ "percentIsNoPlaceholder", { good1, good2, Strings::Row{ "b", "50%% %@", "%@ zu 50%%" } }, 3 }),
    [](const auto& info) { return std::string(info.param.name); });

// firstDefect can be evaluated at compile time. Two good rows give 2, and good1 twice gives 1,
// because the second row repeats the key.
static_assert(Strings::firstDefect(std::array{ good1, good2 }) == 2);
static_assert(Strings::firstDefect(std::array{ good1, good1 }) == 1);

} // namespace
} // namespace tesmerin
