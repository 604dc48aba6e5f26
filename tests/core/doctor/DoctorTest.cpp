/*
 * Tests the Doctor audit. run() takes a home folder, an environment map, a current directory and a
 * launcher folder. It reads one agent tool's JSON settings, another tool's TOML config, the saved
 * launchers and the project's Git root, and returns a DoctorReport of findings. Each finding has a
 * status, a detail and an optional recommendation. renderText lays the findings out as a
 * fixed-width German table, then prints recommendations and a result line, and hasFindings decides
 * the exit code. Fixture files supply whole setups, while table-driven cases probe single checks,
 * the small TOML reader and the repository search.
 */
#include "core/doctor/Doctor.h"

#include "core/launcher/LauncherStore.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tesmerin;
using Status = DoctorFinding::Status;

namespace {

// Reads a fixture below the folder named by the build's TESMERIN_TEST_FIXTURES macro. A missing
// file gives empty data, which surfaces as a failed comparison.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(TESMERIN_TEST_FIXTURES "/doctor/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The integer becomes the last 12 digits of the UUID, zero-padded, so 3 gives ...-000000000003 and
// each launcher gets a distinct, predictable id.
Launcher launcher(const QString& name, const QString& shortName, const QString& appPath, int id)
{
    return Launcher::make(QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(id, 12, 10, QLatin1Char('0'))), name,
        shortName, appPath, {}, {}, {}, NetworkPolicy::unrestricted, std::nullopt, std::nullopt,
        QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
}

// The fields are positional: home, environment, current directory, then the launcher folder inside
// the home.
Doctor doctorFor(
    const test::TempHome& home, const QString& currentDirectory, const QMap<QString, QString>& environment = {})
{
    return Doctor{ home.path(), environment, currentDirectory, home.path("launchers") };
}

// Returns the first finding with this tool and check, or null when that check was not reported,
// which some tests expect.
const DoctorFinding* findingFor(const DoctorReport& report, const QString& tool, const QString& check)
{
    for (const DoctorFinding& finding : report.findings) {
        if (finding.tool == tool && finding.check == check) {
            return &finding;
        }
    }
    return nullptr;
}

} // namespace

TEST(DoctorTest, ReportOfARiskySetup)
{
    test::TempHome home;
    home.write(".claude/settings.json", fixture("risky-settings.json"));
    home.write(".claude.json", fixture("risky-state.json"));
    home.write(".codex/config.toml", fixture("risky-config.toml"));
    home.mkdir("work/repo/.git");
    // The variable set to FALSE does not count as set, so the bypass finding comes from the
    // settings file instead. The repository is found by walking up from src.
    const DoctorReport report
        = doctorFor(home, home.mkdir("work/repo/src"), { { "CLAUDE_DANGEROUSLY_SKIP_PERMISSIONS", "FALSE" } }).run();

    // Statuses appear as German labels in padded columns, and recommendations follow in the order
    // of their findings. HOME is replaced by the temporary home path before comparing.
    const QString expected = QStringLiteral(R"x(
Tool         Status             Prüfung                  Befund
Claude Code  ok                 Sandboxing               sandbox.enabled = true
Claude Code  warnung            Unsandboxed-Kommandos    sandbox.allowUnsandboxedCommands nicht false — Kommandos dürfen die Sandbox verlassen
Claude Code  warnung            Bypass-Modus             permissions.defaultMode = "acceptEdits" — reduzierte Rückfragen
Claude Code  warnung            Gefahren-Modus-Prompt    skipDangerousModePermissionPrompt = true — Start im Bypass-Modus ohne Warnung
Claude Code  warnung            Permissions-Weiten       permissions.allow erlaubt Bash pauschal: Bash, Bash(*:*)
Codex        kritisch           Sandbox-Modus            sandbox_mode = "danger-full-access" — kompletter Dateisystem-Zugriff
Codex        warnung            Netzwerk                 network_access = "enabled" — ausgehendes Netzwerk erlaubt
Codex        warnung            Approval-Policy          approval_policy = "never" — keinerlei Rückfragen
Tesmerin     warnung            Terminal-Launcher        kein Terminal-Launcher — KI-CLI-Tools (claude, codex) laufen ungesandboxt
Projekt      warnung            Team-Config              Git-Repo ohne .tesmerin: HOME/work/repo

Empfehlungen:
  - [Claude Code/Unsandboxed-Kommandos] "sandbox": { "allowUnsandboxedCommands": false } in ~/.claude/settings.json setzen.
  - [Claude Code/Bypass-Modus] Für maximale Grenzen permissions.defaultMode = "default" verwenden.
  - [Claude Code/Gefahren-Modus-Prompt] Schlüssel skipDangerousModePermissionPrompt aus ~/.claude/settings.json entfernen.
  - [Claude Code/Permissions-Weiten] Pauschale Bash-Freigaben durch konkrete Kommandos ersetzen, z.B. "Bash(swift test:*)".
  - [Codex/Sandbox-Modus] sandbox_mode = "workspace-write" (oder "read-only") in ~/.codex/config.toml setzen.
  - [Codex/Netzwerk] network_access auf "disabled" setzen, wenn das Projekt kein Netzwerk braucht.
  - [Codex/Approval-Policy] approval_policy = "on-request" setzen, damit riskante Aktionen nachgefragt werden.
  - [Tesmerin/Terminal-Launcher] Launcher anlegen und die KI-CLI darin starten: `tesmerin add agent --app /Applications/iTerm.app --write <projektordner>`, danach im Terminal `tesmerin shell agent`.
  - [Projekt/Team-Config] Dieses Projekt hat keine .tesmerin — mit `tesmerin init` anlegen und einchecken, dann hat jedes Teammitglied dieselben Agent-Grenzen.

Ergebnis: Befunde vorhanden (Exit 1).)x");
    EXPECT_EQ(report.renderText(), QString(expected).replace(QStringLiteral("HOME"), home.path()));
    // Warnings alone make hasFindings true.
    EXPECT_TRUE(report.hasFindings());
}

TEST(DoctorTest, ReportOfASafeSetup)
{
    test::TempHome home;
    home.write(".claude/settings.json", fixture("safe-settings.json"));
    home.write(".codex/config.toml", fixture("safe-config.toml"));
    // A .git file instead of a folder still marks the repository root.
    home.write("repo/.git", "gitdir: elsewhere\n");
    home.write("repo/.tesmerin", "{}");
    LauncherStore store(home.path("launchers"));
    store.add(launcher("Zed", "zed", "/Applications/Zed.app", 1));
    store.add(launcher("Kitty Shell", "it's", "/Applications/kitty.app", 2));
    store.add(launcher("iTerm", "agent", "/Applications/iTerm.app", 3));

    // The current directory is the repository root itself, where .tesmerin is found.
    const DoctorReport report = doctorFor(home, home.path("repo")).run();
    const QString expected = QStringLiteral(R"x(
Tool         Status             Prüfung                  Befund
Claude Code  ok                 Sandboxing               sandbox.enabled = true
Claude Code  ok                 Unsandboxed-Kommandos    sandbox.allowUnsandboxedCommands = false
Claude Code  ok                 Bypass-Modus             permissions.defaultMode: nicht gesetzt, permissions.disableBypassPermissionsMode = true
Claude Code  ok                 Gefahren-Modus-Prompt    skipDangerousModePermissionPrompt nicht gesetzt
Claude Code  ok                 Permissions-Weiten       permissions.allow ohne pauschale Bash-Freigabe (2 Einträge)
Codex        ok                 Sandbox-Modus            sandbox_mode = "workspace-write" — Schreiben auf den Arbeitsordner begrenzt
Codex        ok                 Netzwerk                 network_access = "disabled" — Netzwerk blockiert
Codex        ok                 Approval-Policy          approval_policy: on-request
Tesmerin     ok                 Terminal-Launcher        Terminal-Launcher vorhanden: iTerm — im Terminal `tesmerin shell 'agent'` starten (die Terminal-App selbst gesandboxt zu starten ergibt ein Fenster ohne Shell-Session)
Projekt      ok                 Team-Config              .tesmerin an der Repo-Wurzel vorhanden (HOME/repo)

Ergebnis: keine Befunde (Exit 0).)x");
    EXPECT_EQ(report.renderText(), QString(expected).replace(QStringLiteral("HOME"), home.path()));
    // Every row is ok, so the report has no findings and prints no recommendations.
    EXPECT_FALSE(report.hasFindings());
}

TEST(DoctorTest, NothingInstalled)
{
    test::TempHome home;
    // A JSON array, broken JSON, and a plain file where the launcher folder belongs are all
    // treated as absent rather than as errors.
    home.write(".claude/settings.json", "[1, 2]");
    home.write(".claude.json", "{ broken");
    home.write("launchers", "not a folder");
    // "/" lies outside the home, so no repository is searched for.
    const DoctorReport report = doctorFor(home, QStringLiteral("/")).run();
    // A tool that is not installed yields only its Installation finding, and its other checks are
    // not reported.
    EXPECT_EQ(report.findings,
        (std::vector<DoctorFinding>{
            { "Claude Code", "Installation", Status::notInstalled,
                "weder ~/.claude/settings.json noch ~/.claude.json gefunden", std::nullopt },
            { "Codex", "Installation", Status::notInstalled, "~/.codex/config.toml nicht gefunden", std::nullopt },
            { "Tesmerin", "Terminal-Launcher", Status::warn,
                "kein Terminal-Launcher — KI-CLI-Tools (claude, codex) laufen ungesandboxt",
                "Launcher anlegen und die KI-CLI darin starten: `tesmerin add agent --app /Applications/iTerm.app "
                "--write <projektordner>`, danach im Terminal `tesmerin shell agent`." },
            { "Projekt", "Team-Config", Status::ok, "kein Git-Repo im aktuellen Verzeichnis — nichts zu prüfen",
                std::nullopt },
        }));
}

TEST(DoctorTest, BypassModeTable)
{
    struct Case {
        QByteArray settings;
        QByteArray state;
        std::optional<QString> variable;
        Status status;
        QString detail;
    };
    // Each row gives the settings file, the state file, the skip-permissions variable (or unset),
    // and the expected status and detail. bypassPermissions is critical even when
    // disableBypassPermissionsMode is true. The variable counts as set unless it is empty, 0 or
    // false in any letter case. A non-string defaultMode and a non-boolean disable flag are both
    // ignored.
    const std::vector<Case> cases = {
        { {}, R"x({"permissions": {"defaultMode": "bypassPermissions", "disableBypassPermissionsMode": true}})x",
            std::nullopt, Status::critical, "permissions.defaultMode = \"bypassPermissions\"" },
        { R"x({"permissions": {"defaultMode": "default"}})x", {}, QStringLiteral("1"), Status::critical,
            "Umgebungsvariable CLAUDE_DANGEROUSLY_SKIP_PERMISSIONS ist gesetzt" },
        { R"x({"permissions": {"defaultMode": "default"}})x", {}, QStringLiteral("yes"), Status::critical,
            "Umgebungsvariable CLAUDE_DANGEROUSLY_SKIP_PERMISSIONS ist gesetzt" },
        { R"x({"permissions": {"defaultMode": "default"}})x", {}, QStringLiteral("FaLsE"), Status::ok,
            "permissions.defaultMode: default" },
        { R"x({"permissions": {"defaultMode": "default"}})x", {}, QStringLiteral("0"), Status::ok,
            "permissions.defaultMode: default" },
        { R"x({"permissions": {}})x", {}, QStringLiteral(""), Status::ok, "permissions.defaultMode: nicht gesetzt" },
        { R"x({"permissions": {"defaultMode": "auto"}})x", {}, std::nullopt, Status::warn,
            "permissions.defaultMode = \"auto\" — reduzierte Rückfragen" },
        { R"x({"permissions": {"defaultMode": 3, "disableBypassPermissionsMode": "true"}})x", {}, std::nullopt,
            Status::ok, "permissions.defaultMode: nicht gesetzt" },
        // The first file with the key decides; the state file's bypass mode is not looked at.
        { R"x({"permissions": {"defaultMode": "plan"}})x", R"x({"permissions": {"defaultMode": "bypassPermissions"}})x",
            std::nullopt, Status::ok, "permissions.defaultMode: plan" },
    };
    for (const Case& c : cases) {
        test::TempHome home;
        // Empty data means the file is not created, so its absence is what gets tested.
        if (!c.settings.isEmpty()) {
            home.write(".claude/settings.json", c.settings);
        }
        if (!c.state.isEmpty()) {
            home.write(".claude.json", c.state);
        }
        QMap<QString, QString> environment;
        if (c.variable) {
            environment.insert(QStringLiteral("CLAUDE_DANGEROUSLY_SKIP_PERMISSIONS"), *c.variable);
        }
        // The current directory is the home, which holds no .git, so only the tool checks vary
        // between rows.
        const DoctorReport report = doctorFor(home, home.path(), environment).run();
        const DoctorFinding* bypass = findingFor(report, "Claude Code", "Bypass-Modus");
        ASSERT_NE(bypass, nullptr) << c.settings.toStdString();
        EXPECT_EQ(bypass->status, c.status) << c.settings.toStdString() << c.variable.value_or("-").toStdString();
        EXPECT_EQ(bypass->detail, c.detail) << c.settings.toStdString();
        // A recommendation is present exactly when the status is not ok.
        EXPECT_EQ(bypass->recommendation.has_value(), c.status != Status::ok);
    }
}

TEST(DoctorTest, ClaudeSandboxAndPromptChecksUseTheFirstFileWithTheKey)
{
    struct Case {
        QByteArray settings;
        QByteArray local;
        std::vector<std::pair<QString, Status>> expected;
    };
    // Each row gives the settings file, settings.local.json, and the checks with their expected
    // status. The first file containing a key decides, so a false sandbox.enabled in settings wins
    // over a true one in the local file. A string where a boolean is expected does not count as
    // enabled. An allow list holding a non-string entry is not flagged, while one holding only
    // strings with a blanket Bash entry is.
    const std::vector<Case> cases = {
        { R"x({"sandbox": {"enabled": false}})x", R"x({"sandbox": {"enabled": true}})x",
            { { "Sandboxing", Status::warn } } },
        { R"x({"other": 1})x", R"x({"sandbox": {"enabled": true, "allowUnsandboxedCommands": true}})x",
            { { "Sandboxing", Status::ok }, { "Unsandboxed-Kommandos", Status::warn } } },
        { R"x({"sandbox": "yes", "skipDangerousModePermissionPrompt": false})x",
            R"x({"skipDangerousModePermissionPrompt": true})x",
            { { "Sandboxing", Status::warn }, { "Gefahren-Modus-Prompt", Status::ok } } },
        { R"x({"skipDangerousModePermissionPrompt": "true"})x", {}, { { "Gefahren-Modus-Prompt", Status::ok } } },
        { R"x({"permissions": {"allow": ["Bash(:*)", 1]}})x", {}, { { "Permissions-Weiten", Status::ok } } },
        { R"x({"permissions": {"allow": ["Bash(:*)", "Bash(*)", "bash"]}})x", {},
            { { "Permissions-Weiten", Status::warn } } },
    };
    for (const Case& c : cases) {
        test::TempHome home;
        home.write(".claude/settings.json", c.settings);
        if (!c.local.isEmpty()) {
            home.write(".claude/settings.local.json", c.local);
        }
        const DoctorReport report = doctorFor(home, home.path()).run();
        for (const auto& [check, status] : c.expected) {
            const DoctorFinding* finding = findingFor(report, "Claude Code", check);
            ASSERT_NE(finding, nullptr) << check.toStdString();
            EXPECT_EQ(finding->status, status) << c.settings.toStdString() << " " << check.toStdString();
        }
        // When the sandbox check warns, the unsandboxed-commands check is not reported at all.
        if (c.expected.front().first == "Sandboxing" && c.expected.front().second == Status::warn) {
            EXPECT_EQ(findingFor(report, "Claude Code", "Unsandboxed-Kommandos"), nullptr);
        }
    }
    test::TempHome home;
    home.write(".claude/settings.json", R"x({"permissions": {"allow": ["Bash(:*)", "Read", "Bash(*)", "bash"]}})x");
    // Only the blanket Bash entries are listed, in their original order. Read and lower-case bash
    // are not counted.
    EXPECT_EQ(findingFor(doctorFor(home, home.path()).run(), "Claude Code", "Permissions-Weiten")->detail,
        QStringLiteral("permissions.allow erlaubt Bash pauschal: Bash(:*), Bash(*)"));
}

TEST(DoctorTest, TomlReader)
{
    struct Case {
        QString text;
        QMap<QString, QString> expected;
    };
    const std::vector<Case> cases = {
        { "a = 1\nb=\"two\"\n\t c \t=\t x y \t\n", { { "a", "1" }, { "b", "two" }, { "c", "x y" } } },
        { "# comment\nnot a pair\n\n  #x = 1\nk = \"\"\n", { { "k", "" } } },
        { "a = 1 # note\n", { { "a", "1" } } },
        { "a = \"never\" # was \"on-request\"\n", { { "a", "never" } } },
        { "a = \"x # not a comment\" # comment\n", { { "a", "x # not a comment" } } },
        { "a = 'read-only'\nb = 'it''s'\n", { { "a", "read-only" }, { "b", "'it''s'" } } },
        { "a = 'C:\\path' # raw\n", { { "a", "C:\\path" } } },
        { "a = \"q\\\"uote\\\\ \\u00fc\"\n", { { "a", "q\"uote\\ ü" } } },
        { "a = \"unterminated\n", { { "a", "\"unterminated" } } },
        { "a = \"x\" \"y\"\n", { { "a", "\"x\" \"y\"" } } },
        { "a = [\"#\", 2] # list\n", { { "a", "[\"#\", 2]" } } },
        { "a = \"x\"\r\nb = 2\r\n", { { "a", "x" }, { "b", "2" } } },
        { "\"quoted key\" = 1\n'lit' = 2\n", { { "quoted key", "1" }, { "lit", "2" } } },
        { "a = 1\na = 2\n", { { "a", "2" } } },
        { "a = 1\n[table]\nb = 2\n", { { "a", "1" } } },
        { "  [[array]]\na = 1\n", {} },
        { "a = b = c\n", { { "a", "b = c" } } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Doctor::topLevelTOMLValues(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(DoctorTest, CodexChecksTable)
{
    struct Case {
        QByteArray toml;
        Status sandbox;
        Status network;
        QString networkDetail;
        Status approval;
        QString approvalDetail;
    };
    // Matching is case-sensitive, so "Read-Only" warns, and a missing sandbox_mode also warns.
    // network_access accepts strings or bare booleans, "true" warns, and an unknown value counts
    // as unset. Keys below a table header are ignored, and a comment directly after a closing
    // quote is still cut.
    const std::vector<Case> cases = {
        { "sandbox_mode = \"read-only\"\nnetwork_access = \"true\"\napproval_policy = \"never\"\n", Status::ok,
            Status::warn, "network_access = \"true\" — ausgehendes Netzwerk erlaubt", Status::warn,
            "approval_policy = \"never\" — keinerlei Rückfragen" },
        { "sandbox_mode = \"Read-Only\"\nnetwork_access = false\n", Status::warn, Status::ok,
            "network_access = \"false\" — Netzwerk blockiert", Status::ok, "approval_policy: nicht gesetzt" },
        { "[sandbox]\nsandbox_mode = \"danger-full-access\"\n", Status::warn, Status::ok,
            "network_access nicht gesetzt (Sandbox-Default greift)", Status::ok, "approval_policy: nicht gesetzt" },
        // A trailing comment cannot hide a risky value.
        { "sandbox_mode = \"danger-full-access\"#\napproval_policy = \"never\" # for now\n", Status::critical,
            Status::ok, "network_access nicht gesetzt (Sandbox-Default greift)", Status::warn,
            "approval_policy = \"never\" — keinerlei Rückfragen" },
        { "approval_policy = \"on-failure\"\nnetwork_access = \"maybe\"\n", Status::warn, Status::ok,
            "network_access nicht gesetzt (Sandbox-Default greift)", Status::ok, "approval_policy: on-failure" },
    };
    for (const Case& c : cases) {
        test::TempHome home;
        home.write(".codex/config.toml", c.toml);
        const DoctorReport report = doctorFor(home, home.path()).run();
        const DoctorFinding* sandbox = findingFor(report, "Codex", "Sandbox-Modus");
        const DoctorFinding* network = findingFor(report, "Codex", "Netzwerk");
        const DoctorFinding* approval = findingFor(report, "Codex", "Approval-Policy");
        ASSERT_TRUE(sandbox && network && approval) << c.toml.toStdString();
        EXPECT_EQ(sandbox->status, c.sandbox) << c.toml.toStdString();
        EXPECT_EQ(network->status, c.network) << c.toml.toStdString();
        EXPECT_EQ(network->detail, c.networkDetail) << c.toml.toStdString();
        EXPECT_EQ(approval->status, c.approval) << c.toml.toStdString();
        EXPECT_EQ(approval->detail, c.approvalDetail) << c.toml.toStdString();
    }

    test::TempHome home;
    // Bytes that are not valid UTF-8 make the config unreadable, so the tool is reported as not
    // installed.
    home.write(".codex/config.toml", "sandbox_mode = \"read-only\"\n\xff\xfe\n");
    EXPECT_EQ(findingFor(doctorFor(home, home.path()).run(), "Codex", "Installation")->status, Status::notInstalled);
}

TEST(DoctorTest, ProjectAuditWalksUpInsideTheHomeOnly)
{
    struct Case {
        QStringList entries;
        QString current;
        Status status;
        QString detail;
    };
    // Each row gives the entries created under the home (a trailing slash means folder), the
    // current directory relative to the home, and the expected result. The search walks up to the
    // nearest .git, the home itself included, and normalises "." parts. Only .tesmerin counts as
    // team config. A current directory outside the home is not examined even if it holds a
    // repository.
    const std::vector<Case> cases = {
        { { "a/.git/", "a/b/c/" }, "a/b/c", Status::warn, "Git-Repo ohne .tesmerin: HOME/a" },
        { { "a/.git/", "a/.quennel", "a/b/" }, "a/b", Status::ok, ".tesmerin an der Repo-Wurzel vorhanden (HOME/a)" },
        { { "a/.git/", "a/b/.git", "a/b/.tesmerin" }, "a/b/./", Status::ok,
            ".tesmerin an der Repo-Wurzel vorhanden (HOME/a/b)" },
        { { ".git/", "x/" }, "x", Status::warn, "Git-Repo ohne .tesmerin: HOME" },
        { { "a/" }, "a", Status::ok, "kein Git-Repo im aktuellen Verzeichnis — nichts zu prüfen" },
        { { "home/.git/", "outside/.git/", "outside/.tesmerin" }, "../outside", Status::ok,
            "kein Git-Repo im aktuellen Verzeichnis — nichts zu prüfen" },
    };
    for (const Case& c : cases) {
        test::TempHome root;
        const QString home = root.mkdir("home");
        for (const QString& entry : c.entries) {
            if (entry.endsWith('/')) {
                root.mkdir("home/" + entry);
            } else {
                root.write("home/" + entry, "x");
            }
        }
        // The home is a subfolder of the temporary root, so "../outside" can point beside it.
        const Doctor doctor{ home, {}, home + "/" + c.current, root.path("launchers") };
        const DoctorReport report = doctor.run();
        const DoctorFinding* project = findingFor(report, "Projekt", "Team-Config");
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(project->status, c.status) << c.current.toStdString();
        // HOME in the expected detail is replaced by the home path, since details carry absolute
        // paths.
        EXPECT_EQ(project->detail, QString(c.detail).replace("HOME", home)) << c.current.toStdString();
    }
}

TEST(DoctorTest, LauncherAuditTakesTheFirstTerminalByName)
{
    test::TempHome home;
    LauncherStore store(home.path("launchers"));
    // The editor sorts first but is not taken. a-wez, first of the two terminal launchers by name,
    // is reported even though it lives under /opt. The short name full of shell characters
    // exercises the quoting of the suggested command.
    store.add(launcher("b-ghostty", "g; rm -rf ~", "/Applications/Ghostty.app", 1));
    store.add(launcher("a-wez", "w", "/opt/WezTerm.app", 2));
    store.add(launcher("0-editor", "e", "/Applications/Editor.app", 3));
    const DoctorReport report = doctorFor(home, home.path()).run();
    const DoctorFinding* finding = findingFor(report, "Tesmerin", "Terminal-Launcher");
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ(finding->detail,
        QStringLiteral("Terminal-Launcher vorhanden: a-wez — im Terminal `tesmerin shell 'w'` "
                       "starten (die Terminal-App selbst gesandboxt zu starten ergibt ein "
                       "Fenster ohne Shell-Session)"));
    // After a-wez is removed by its short name, the other terminal launcher is reported, with its
    // short name single-quoted as given.
    store.remove(QStringLiteral("w"));
    EXPECT_TRUE(findingFor(doctorFor(home, home.path()).run(), "Tesmerin", "Terminal-Launcher")
                    ->detail.contains(QStringLiteral("`tesmerin shell 'g; rm -rf ~'`")));
}

TEST(DoctorTest, RenderTextCutsAndPadsColumns)
{
    // Tool names are cut to 12 columns and check names to 24, though the recommendation keeps the
    // full check name. Each emoji takes two columns, so six of them fill 12 and the x is cut. An
    // empty detail leaves trailing padding. A critical row is a finding, while a notInstalled row
    // is not.
    const DoctorReport report{ {
        { "A tool name longer than twelve", "x", Status::notInstalled, "d", std::nullopt },
        { "T", "A check name that is longer than 24", Status::critical, "", "r" },
        { "😀😀😀😀😀😀x", "c", Status::ok, "e", std::nullopt },
    } };
    EXPECT_EQ(report.renderText(),
        QStringLiteral("\nTool         Status             Prüfung                  Befund\n"
                       "A tool name  nicht installiert  x                        d\n"
                       "T            kritisch           A check name that is lon \n"
                       "😀😀😀😀😀😀 ok                 c                        e\n"
                       "\nEmpfehlungen:\n  - [T/A check name that is longer than 24] r\n"
                       "\nErgebnis: Befunde vorhanden (Exit 1)."));
}

TEST(DoctorTest, HasFindingsAndStatusNames)
{
    // notInstalled and ok do not count as findings, while warn and critical do. With no
    // recommendations, no Empfehlungen section is printed.
    const std::vector<std::pair<std::vector<Status>, bool>> cases = {
        { {}, false },
        { { Status::ok, Status::notInstalled }, false },
        { { Status::ok, Status::warn }, true },
        { { Status::critical }, true },
    };
    for (const auto& [statuses, expected] : cases) {
        DoctorReport report;
        for (const Status status : statuses) {
            report.findings.push_back({ "t", "c", status, "d", std::nullopt });
        }
        EXPECT_EQ(report.hasFindings(), expected);
        EXPECT_EQ(report.renderText().endsWith(
                      expected ? "Ergebnis: Befunde vorhanden (Exit 1)." : "Ergebnis: keine Befunde (Exit 0)."),
            true);
        EXPECT_FALSE(report.renderText().contains("Empfehlungen:"));
    }
    // Each status has a raw value equal to its enumerator name and a German label used in the
    // table.
    const std::vector<std::tuple<Status, QString, QString>> names = {
        { Status::ok, "ok", "ok" },
        { Status::warn, "warn", "warnung" },
        { Status::critical, "critical", "kritisch" },
        { Status::notInstalled, "notInstalled", "nicht installiert" },
    };
    for (const auto& [status, raw, label] : names) {
        EXPECT_EQ(DoctorFinding::rawValue(status), raw);
        EXPECT_EQ(DoctorFinding::label(status), label);
    }
}
