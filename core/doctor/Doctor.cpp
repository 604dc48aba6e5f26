/*
 * Audits the local setup of two AI command-line agents, a terminal launcher and the current Git
 * project, and produces a list of findings, each with a status and an optional recommendation.
 * `run` collects Claude Code findings from up to three JSON settings files, then Codex findings
 * from a TOML config read by a small line-based reader, then one launcher finding and one project
 * finding. Unreadable or undecodable files become notInstalled findings or "not set" values rather
 * than exceptions. `renderText` lays the findings out as a fixed-width table, and `hasFindings`
 * decides which result line it prints.
 */
#include "core/doctor/Doctor.h"

#include "core/launcher/LauncherStore.h"
#include "core/project/ProjectConfig.h"
#include "core/util/Json.h"
#include "core/util/PathUtil.h"
#include "core/util/ShellQuote.h"
#include "core/util/TextTrim.h"

#include <QFile>
#include <QJsonArray>
#include <QStringDecoder>


namespace tesmerin {

namespace {

using Status = DoctorFinding::Status;

// Tool names for the first column, shared by every finding of that agent.
const QString claudeTool = QStringLiteral("Claude Code");
const QString codexTool = QStringLiteral("Codex");

// Findings built without a recommendation do not appear in the recommendations section of the
// report.
DoctorFinding finding(const QString& tool, const QString& check, Status status, const QString& detail,
    const std::optional<QString>& recommendation = std::nullopt)
{
    return DoctorFinding{ tool, check, status, detail, recommendation };
}

// The value of the first object that has the key (the files are not merged).
std::optional<QJsonValue> firstWithKey(const std::vector<std::optional<QJsonObject>>& files, const QString& key)
{
    // The order of `files` sets precedence. A key that is present stops the search even when its
    // value is null or of the wrong type.
    for (const std::optional<QJsonObject>& file : files) {
        if (file && file->contains(key)) {
            return file->value(key);
        }
    }
    return std::nullopt;
}

QJsonObject objectValue(const std::optional<QJsonValue>& value)
{
    // A missing or non-object value becomes an empty object, so later lookups return undefined and
    // the checks fall into their "not set" branches.
    return value && value->isObject() ? value->toObject() : QJsonObject();
}

bool isTrue(const QJsonValue& value)
{
    // Only a JSON `true` counts; the string "true" or the number 1 do not.
    return value.isBool() && value.toBool();
}

// A list of strings only; any other value (also a list holding something else) counts as empty.
QStringList stringList(const QJsonValue& value)
{
    QStringList list;
    // A value that is not an array converts to an empty array and so gives an empty list.
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isString()) {
            // One non-string entry discards the whole list, so the allow check then sees no
            // entries at all.
            return {};
        }
        list.append(entry.toString());
    }
    return list;
}

// Reads a quoted TOML string starting at `start` (on its opening quote). Basic strings ("…") decode their escapes,
// literal strings ('…') are taken as written. Returns the text and the index after the closing quote, or nothing
// when the string does not end on this line or holds an unknown escape.
std::optional<std::pair<QString, qsizetype>> readQuoted(const QString& line, qsizetype start)
{
    // Precondition: `start` indexes a quote character, and the same character must close the
    // string.
    const QChar quote = line.at(start);
    QString text;
    for (qsizetype i = start + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == quote) {
            return std::make_pair(text, i + 1);
        }
        // In literal strings a backslash is an ordinary character; in basic strings only a
        // backslash starts an escape.
        if (c != QLatin1Char('\\') || quote == QLatin1Char('\'')) {
            text += c;
            continue;
        }
        // A backslash as the last character of the line leaves the string unfinished.
        if (++i >= line.size()) {
            return std::nullopt;
        }
        const QChar escaped = line.at(i);
        static const QString simple = QStringLiteral("btnfr\"\\");
        static const QString replacement = QStringLiteral("\b\t\n\f\r\"\\");
        // Simple escapes map by position in the two strings: "n" is at index 2 of `simple`, so it
        // becomes the line feed at index 2 of `replacement`.
        if (const qsizetype index = simple.indexOf(escaped); index >= 0) {
            text += replacement.at(index);
        } else if (escaped == QLatin1Char('u') || escaped == QLatin1Char('U')) {
            const int digits = escaped == QLatin1Char('u') ? 4 : 8;
            bool valid = false;
            const uint scalar = line.mid(i + 1, digits).toUInt(&valid, 16);
            // `mid` returns fewer characters near the end of the line, and the size check rejects
            // such a short escape. Values above the Unicode maximum 0x10FFFF are rejected too.
            if (!valid || line.mid(i + 1, digits).size() != digits || scalar > 0x10FFFF) {
                return std::nullopt;
            }
            const char32_t code = scalar;
            text += QString::fromUcs4(&code, 1);
            i += digits;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The text up to the first "#" that stands outside a quoted string.
QString withoutComment(const QString& text)
{
    // Quoted strings are skipped as a whole, so a "#" inside them does not start a comment.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('#')) {
            return text.left(i);
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const auto quoted = readQuoted(text, i);
            if (!quoted) {
                // With an unterminated quote, the text is kept whole, including anything that
                // looks like a comment.
                return text;
            }
            // The minus one offsets the loop's increment, so scanning resumes right after the
            // closing quote.
            i = quoted->second - 1;
        }
    }
    return text;
}

// A quoted value stands for its string when only a comment follows it; anything else is kept as written.
QString tomlValue(const QString& raw)
{
    // The comment is removed before trimming, so ` "a"  # note` becomes `"a"`.
    const QString value = TextTrim::trimmed(withoutComment(raw), TextTrim::isBlank);
    if (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) {
        // Requiring the closing quote to be the last character means `"a" b` is kept raw, quotes
        // included.
        if (const auto quoted = readQuoted(value, 0); quoted && quoted->second == value.size()) {
            return quoted->first;
        }
    }
    return value;
}

// Returns the index of the first "=" outside quoted strings, or -1 when there is none or a quote
// is unterminated. This keeps a quoted key such as "a=b" intact.
qsizetype equalsOutsideQuotes(const QString& line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('=')) {
            return i;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const auto quoted = readQuoted(line, i);
            if (!quoted) {
                return -1;
            }
            i = quoted->second - 1;
        }
    }
    return -1;
}

QString padded(const QString& text, qsizetype width)
{
    // Cuts longer text to the width before padding, so columns stay aligned: "Codex" at width 12
    // gets seven trailing spaces.
    return text.left(width).leftJustified(width, QLatin1Char(' '));
}

} // namespace

// Stable machine names, separate from the German labels shown in the table.
QString DoctorFinding::rawValue(Status status)
{
    switch (status) {
    case Status::ok:
        return QStringLiteral("ok");
    case Status::warn:
        return QStringLiteral("warn");
    case Status::critical:
        return QStringLiteral("critical");
    case Status::notInstalled:
        return QStringLiteral("notInstalled");
    }
    // Reached only for a value outside the enum.
    return {};
}

QString DoctorFinding::label(Status status)
{
    switch (status) {
    case Status::ok:
        return QStringLiteral("ok");
    case Status::warn:
        return QStringLiteral("warnung");
    case Status::critical:
        return QStringLiteral("kritisch");
    case Status::notInstalled:
        return QStringLiteral("nicht installiert");
    }
    return {};
}

bool DoctorReport::hasFindings() const
{
    // ok and notInstalled do not count, so a machine with neither agent installed reports no
    // findings.
    return std::any_of(findings.cbegin(), findings.cend(), [](const DoctorFinding& finding) {
        return finding.status == Status::warn || finding.status == Status::critical;
    });
}

QString DoctorReport::renderText() const
{
    // The leading empty string makes the joined text start with a line feed. The heading columns
    // are 13, 19 and 25 characters wide, matching the padded widths 12, 18 and 24 plus one
    // separating space each.
    QStringList lines
        = { QString(), QStringLiteral("Tool         Status             Prüfung                  Befund") };
    for (const DoctorFinding& f : findings) {
        lines.append(padded(f.tool, 12) + QLatin1Char(' ') + padded(DoctorFinding::label(f.status), 18)
            + QLatin1Char(' ') + padded(f.check, 24) + QLatin1Char(' ') + f.detail);
    }
    // The recommendations section and its blank line appear only when at least one finding carries
    // a recommendation.
    const bool anyRecommendation = std::any_of(
        findings.cbegin(), findings.cend(), [](const DoctorFinding& f) { return f.recommendation.has_value(); });
    if (anyRecommendation) {
        lines.append(QString());
        lines.append(QStringLiteral("Empfehlungen:"));
        for (const DoctorFinding& f : findings) {
            if (f.recommendation) {
                lines.append(QStringLiteral("  - [") + f.tool + QLatin1Char('/') + f.check + QStringLiteral("] ")
                    + *f.recommendation);
            }
        }
    }
    lines.append(QString());
    // The result line follows `hasFindings`, so only warn and critical findings switch it.
    lines.append(hasFindings() ? QStringLiteral("Ergebnis: Befunde vorhanden (Exit 1).")
                               : QStringLiteral("Ergebnis: keine Befunde (Exit 0)."));
    return lines.join(QLatin1Char('\n'));
}

DoctorReport Doctor::run() const
{
    DoctorReport report;
    // This order (Claude Code, Codex, launcher, project) is the row order of the rendered table.
    report.findings = claudeCodeFindings();
    const std::vector<DoctorFinding> codex = codexFindings();
    report.findings.insert(report.findings.end(), codex.cbegin(), codex.cend());
    report.findings.push_back(launcherFinding());
    report.findings.push_back(projectFinding());
    return report;
}

std::optional<QJsonObject> Doctor::readJSON(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened counts as absent.
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    try {
        // A file that does not decode as a JSON object is treated like an absent one, so broken
        // settings do not stop the report.
        return Json::parseObject(file.readAll());
    } catch (const Json::DecodeError&) {
        return std::nullopt;
    }
}

std::vector<DoctorFinding> Doctor::claudeCodeFindings() const
{
    // Earlier entries win in `firstWithKey`: settings.json, then settings.local.json, then
    // ~/.claude.json.
    const std::vector<std::optional<QJsonObject>> files = {
        readJSON(homeDirectory + QStringLiteral("/.claude/settings.json")),
        readJSON(homeDirectory + QStringLiteral("/.claude/settings.local.json")),
        readJSON(homeDirectory + QStringLiteral("/.claude.json")),
    };
    // Reported as not installed only when none of the three files could be read and parsed.
    if (std::none_of(files.cbegin(), files.cend(), [](const auto& file) { return file.has_value(); })) {
        return { finding(claudeTool, QStringLiteral("Installation"), Status::notInstalled,
            QStringLiteral("weder ~/.claude/settings.json noch ~/.claude.json gefunden")) };
    }
    std::vector<DoctorFinding> findings;
    // Each object is taken whole from the first file that has it, so a sandbox key in a later file
    // is ignored once an earlier file defines "sandbox".
    const QJsonObject sandbox = objectValue(firstWithKey(files, QStringLiteral("sandbox")));
    const QJsonObject permissions = objectValue(firstWithKey(files, QStringLiteral("permissions")));

    // `allowUnsandboxedCommands` is judged only when sandboxing is on; otherwise the single
    // Sandboxing warning covers both.
    if (isTrue(sandbox.value(QStringLiteral("enabled")))) {
        findings.push_back(
            finding(claudeTool, QStringLiteral("Sandboxing"), Status::ok, QStringLiteral("sandbox.enabled = true")));
        const QJsonValue unsandboxed = sandbox.value(QStringLiteral("allowUnsandboxedCommands"));
        // It must be a literal JSON false; an absent key or a non-boolean value warns.
        if (unsandboxed.isBool() && !unsandboxed.toBool()) {
            findings.push_back(finding(claudeTool, QStringLiteral("Unsandboxed-Kommandos"), Status::ok,
                QStringLiteral("sandbox.allowUnsandboxedCommands = false")));
        } else {
            findings.push_back(finding(claudeTool, QStringLiteral("Unsandboxed-Kommandos"), Status::warn,
                QStringLiteral("sandbox.allowUnsandboxedCommands nicht false — Kommandos dürfen die Sandbox verlassen"),
                QStringLiteral("\"sandbox\": { \"allowUnsandboxedCommands\": false } in ~/.claude/settings.json "
                               "setzen.")));
        }
    } else {
        findings.push_back(finding(claudeTool, QStringLiteral("Sandboxing"), Status::warn,
            QStringLiteral("sandbox.enabled nicht gesetzt — Bash-Kommandos laufen ungesandboxt"),
            QStringLiteral("\"sandbox\": { \"enabled\": true, \"allowUnsandboxedCommands\": false } in "
                           "~/.claude/settings.json setzen.")));
    }

    const QString bypassCheck = QStringLiteral("Bypass-Modus");
    const QString variable = environment.value(QStringLiteral("CLAUDE_DANGEROUSLY_SKIP_PERMISSIONS"));
    const QJsonValue modeValue = permissions.value(QStringLiteral("defaultMode"));
    const std::optional<QString> mode = modeValue.isString() ? std::optional(modeValue.toString()) : std::nullopt;
    const bool disable = isTrue(permissions.value(QStringLiteral("disableBypassPermissionsMode")));
    // The environment variable outranks the settings. Any non-empty value except "0" or "false"
    // (in any case) is critical, for example "1" or "yes". The branches are exclusive, so exactly
    // one bypass finding is added.
    if (!variable.isEmpty() && variable != QLatin1String("0")
        && variable.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0) {
        findings.push_back(finding(claudeTool, bypassCheck, Status::critical,
            QStringLiteral("Umgebungsvariable CLAUDE_DANGEROUSLY_SKIP_PERMISSIONS ist gesetzt"),
            QStringLiteral("Variable entfernen — sie startet Claude Code komplett ohne Rückfragen und Sandbox.")));
    } else if (mode == QLatin1String("bypassPermissions")) {
        findings.push_back(finding(claudeTool, bypassCheck, Status::critical,
            QStringLiteral("permissions.defaultMode = \"bypassPermissions\""),
            QStringLiteral("permissions.defaultMode auf \"default\" setzen oder "
                           "permissions.disableBypassPermissionsMode = true.")));
    } else if (mode == QLatin1String("acceptEdits") || mode == QLatin1String("auto")) {
        findings.push_back(finding(claudeTool, bypassCheck, Status::warn,
            QStringLiteral("permissions.defaultMode = \"") + *mode + QStringLiteral("\" — reduzierte Rückfragen"),
            QStringLiteral("Für maximale Grenzen permissions.defaultMode = \"default\" verwenden.")));
    } else {
        // Any other mode, for example "plan", counts as ok. The disable flag only adds text here
        // and never changes the status.
        QString detail = QStringLiteral("permissions.defaultMode: ") + mode.value_or(QStringLiteral("nicht gesetzt"));
        if (disable) {
            detail += QStringLiteral(", permissions.disableBypassPermissionsMode = true");
        }
        findings.push_back(finding(claudeTool, bypassCheck, Status::ok, detail));
    }

    // An absent key becomes a null value, which `isTrue` rejects.
    if (isTrue(firstWithKey(files, QStringLiteral("skipDangerousModePermissionPrompt")).value_or(QJsonValue()))) {
        findings.push_back(finding(claudeTool, QStringLiteral("Gefahren-Modus-Prompt"), Status::warn,
            QStringLiteral("skipDangerousModePermissionPrompt = true — Start im Bypass-Modus ohne Warnung"),
            QStringLiteral("Schlüssel skipDangerousModePermissionPrompt aus ~/.claude/settings.json entfernen.")));
    } else {
        findings.push_back(finding(claudeTool, QStringLiteral("Gefahren-Modus-Prompt"), Status::ok,
            QStringLiteral("skipDangerousModePermissionPrompt nicht gesetzt")));
    }

    const QStringList allow = stringList(permissions.value(QStringLiteral("allow")));
    // Matched by exact string equality, so "Bash(ls:*)" or "bash" is not treated as blanket.
    static const QStringList blanketForms = { QStringLiteral("Bash"), QStringLiteral("Bash(*)"),
        QStringLiteral("Bash(:*)"), QStringLiteral("Bash(*:*)") };
    QStringList blanket;
    for (const QString& entry : allow) {
        if (blanketForms.contains(entry)) {
            blanket.append(entry);
        }
    }
    if (!blanket.isEmpty()) {
        findings.push_back(finding(claudeTool, QStringLiteral("Permissions-Weiten"), Status::warn,
            QStringLiteral("permissions.allow erlaubt Bash pauschal: ") + blanket.join(QStringLiteral(", ")),
            QStringLiteral("Pauschale Bash-Freigaben durch konkrete Kommandos ersetzen, z.B. "
                           "\"Bash(swift test:*)\".")));
    } else {
        // The count is zero when "allow" is missing or is not a list of strings.
        findings.push_back(finding(claudeTool, QStringLiteral("Permissions-Weiten"), Status::ok,
            QStringLiteral("permissions.allow ohne pauschale Bash-Freigabe (") + QString::number(allow.size())
                + QStringLiteral(" Einträge)")));
    }
    return findings;
}

std::vector<DoctorFinding> Doctor::codexFindings() const
{
    QFile file(homeDirectory + QStringLiteral("/.codex/config.toml"));
    if (!file.open(QIODevice::ReadOnly)) {
        return { finding(codexTool, QStringLiteral("Installation"), Status::notInstalled,
            QStringLiteral("~/.codex/config.toml nicht gefunden")) };
    }
    // A file that is not valid UTF-8 produces the same not-installed finding as a missing file.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError()) {
        return { finding(codexTool, QStringLiteral("Installation"), Status::notInstalled,
            QStringLiteral("~/.codex/config.toml nicht gefunden")) };
    }
    // Only top-level keys are seen; settings inside TOML tables are ignored.
    const QMap<QString, QString> values = topLevelTOMLValues(text);
    std::vector<DoctorFinding> findings;

    const QString sandboxCheck = QStringLiteral("Sandbox-Modus");
    // Values are compared after unquoting, so the quoted and bare spellings match alike. A missing
    // key gives an empty string and lands in the warning branch.
    const QString sandboxMode = values.value(QStringLiteral("sandbox_mode"));
    if (sandboxMode == QLatin1String("danger-full-access")) {
        findings.push_back(finding(codexTool, sandboxCheck, Status::critical,
            QStringLiteral("sandbox_mode = \"danger-full-access\" — kompletter Dateisystem-Zugriff"),
            QStringLiteral("sandbox_mode = \"workspace-write\" (oder \"read-only\") in ~/.codex/config.toml setzen.")));
    } else if (sandboxMode == QLatin1String("workspace-write")) {
        findings.push_back(finding(codexTool, sandboxCheck, Status::ok,
            QStringLiteral("sandbox_mode = \"workspace-write\" — Schreiben auf den Arbeitsordner begrenzt")));
    } else if (sandboxMode == QLatin1String("read-only")) {
        findings.push_back(finding(
            codexTool, sandboxCheck, Status::ok, QStringLiteral("sandbox_mode = \"read-only\" — strengster Modus")));
    } else {
        findings.push_back(finding(codexTool, sandboxCheck, Status::warn,
            QStringLiteral("sandbox_mode nicht gesetzt in ~/.codex/config.toml"),
            QStringLiteral("sandbox_mode explizit setzen, z.B. \"workspace-write\".")));
    }

    const QString network = values.value(QStringLiteral("network_access"));
    // Both a string and a bare boolean are accepted, because `tomlValue` leaves an unquoted `true`
    // as the text "true".
    if (network == QLatin1String("enabled") || network == QLatin1String("true")) {
        findings.push_back(finding(codexTool, QStringLiteral("Netzwerk"), Status::warn,
            QStringLiteral("network_access = \"") + network + QStringLiteral("\" — ausgehendes Netzwerk erlaubt"),
            QStringLiteral("network_access auf \"disabled\" setzen, wenn das Projekt kein Netzwerk braucht.")));
    } else if (network == QLatin1String("disabled") || network == QLatin1String("false")) {
        findings.push_back(finding(codexTool, QStringLiteral("Netzwerk"), Status::ok,
            QStringLiteral("network_access = \"") + network + QStringLiteral("\" — Netzwerk blockiert")));
    } else {
        findings.push_back(finding(codexTool, QStringLiteral("Netzwerk"), Status::ok,
            QStringLiteral("network_access nicht gesetzt (Sandbox-Default greift)")));
    }

    // `constFind` separates an absent key from one set to an empty string: the first shows "nicht
    // gesetzt", the second shows an empty value.
    const auto approval = values.constFind(QStringLiteral("approval_policy"));
    if (approval != values.cend() && *approval == QLatin1String("never")) {
        findings.push_back(finding(codexTool, QStringLiteral("Approval-Policy"), Status::warn,
            QStringLiteral("approval_policy = \"never\" — keinerlei Rückfragen"),
            QStringLiteral("approval_policy = \"on-request\" setzen, damit riskante Aktionen nachgefragt werden.")));
    } else {
        findings.push_back(finding(codexTool, QStringLiteral("Approval-Policy"), Status::ok,
            QStringLiteral("approval_policy: ")
                + (approval != values.cend() ? *approval : QStringLiteral("nicht gesetzt"))));
    }
    return findings;
}

DoctorFinding Doctor::launcherFinding() const
{
    std::vector<Launcher> launchers;
    try {
        // Uses the explicit folder when set, else the store default below home. Any std::exception
        // while listing counts as no launchers and leads to the warning.
        launchers = LauncherStore(launcherDirectory.value_or(LauncherStore::defaultDirectory(homeDirectory))).list();
    } catch (const std::exception&) {
        launchers.clear();
    }
    // Matched as substrings of the lowercased app path: "/Applications/iTerm.app" contains
    // "iterm".
    static const QStringList terminalWords = {
        QStringLiteral("terminal"),
        QStringLiteral("iterm"),
        QStringLiteral("warp"),
        QStringLiteral("alacritty"),
        QStringLiteral("kitty"),
        QStringLiteral("wezterm"),
        QStringLiteral("ghostty"),
    };
    const QString tool = QStringLiteral("Tesmerin");
    const QString check = QStringLiteral("Terminal-Launcher");
    for (const Launcher& launcher : launchers) {
        const QString appPath = launcher.appPath.toLower();
        if (std::any_of(terminalWords.cbegin(), terminalWords.cend(),
                [&appPath](const QString& word) { return appPath.contains(word); })) {
            // The first matching launcher decides. Its short name is shell-quoted so the suggested
            // command can be pasted as shown.
            return finding(tool, check, Status::ok,
                QStringLiteral("Terminal-Launcher vorhanden: ") + launcher.name
                    + QStringLiteral(" — im Terminal `tesmerin shell ") + ShellQuote::word(launcher.shortName)
                    + QStringLiteral("` starten (die Terminal-App selbst gesandboxt zu starten ergibt ein "
                                     "Fenster ohne Shell-Session)"));
        }
    }
    return finding(tool, check, Status::warn,
        QStringLiteral("kein Terminal-Launcher — KI-CLI-Tools (claude, codex) laufen ungesandboxt"),
        QStringLiteral("Launcher anlegen und die KI-CLI darin starten: `tesmerin add agent --app "
                       "/Applications/iTerm.app --write <projektordner>`, danach im Terminal `tesmerin "
                       "shell agent`."));
}

DoctorFinding Doctor::projectFinding() const
{
    const QString tool = QStringLiteral("Projekt");
    const QString check = QStringLiteral("Team-Config");
    // Both paths are standardized against the home folder, so the prefix test below compares like
    // with like.
    const QString home = PathUtil::standardize(homeDirectory, homeDirectory);
    std::optional<QString> root;
    QString folder = PathUtil::standardize(currentDirectory, homeDirectory);
    // Walks upward while still under home and stops at the first folder holding a ".git" entry. A
    // current folder outside home finds no repository.
    while (PathUtil::isPathUnder(folder, home)) {
        if (PathUtil::entryExists(PathUtil::appending(folder, QStringLiteral(".git")))) {
            root = folder;
            break;
        }
        const QString parent = PathUtil::deletingLastComponent(folder);
        // At the filesystem root the parent equals the folder; without this check the loop would
        // never end.
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    if (!root) {
        return finding(
            tool, check, Status::ok, QStringLiteral("kein Git-Repo im aktuellen Verzeichnis — nichts zu prüfen"));
    }
    // Either the current or the legacy project file name satisfies the check.
    if (PathUtil::entryExists(PathUtil::appending(*root, ProjectConfig::fileName))
        || PathUtil::entryExists(PathUtil::appending(*root, ProjectConfig::legacyFileName))) {
        return finding(tool, check, Status::ok,
            QStringLiteral(".tesmerin an der Repo-Wurzel vorhanden (") + *root + QLatin1Char(')'));
    }
    return finding(tool, check, Status::warn, QStringLiteral("Git-Repo ohne .tesmerin: ") + *root,
        QStringLiteral("Dieses Projekt hat keine .tesmerin — mit `tesmerin init` anlegen und einchecken, "
                       "dann hat jedes Teammitglied dieselben Agent-Grenzen."));
}

QMap<QString, QString> Doctor::topLevelTOMLValues(const QString& text)
{
    QMap<QString, QString> values;
    // Empty lines are dropped by the split, and a trailing CR is stripped so CR LF files read the
    // same.
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        line = TextTrim::trimmed(line, TextTrim::isBlank);
        // The first table header ends the scan, because every later key belongs to a table.
        if (line.startsWith(QLatin1Char('['))) {
            break;
        }
        // Trimming comes first, so indented comment lines are skipped too.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const qsizetype equals = equalsOutsideQuotes(line);
        // Lines without an "=" outside quotes, such as a bare word, are ignored.
        if (equals < 0) {
            continue;
        }
        QString key = TextTrim::trimmed(line.left(equals), TextTrim::isBlank);
        // A quoted key is unquoted only when nothing follows its closing quote. `"sandbox_mode" =
        // "x"` is stored under sandbox_mode, while dotted keys stay as written.
        if (key.startsWith(QLatin1Char('"')) || key.startsWith(QLatin1Char('\''))) {
            if (const auto quoted = readQuoted(key, 0); quoted && quoted->second == key.size()) {
                key = quoted->first;
            }
        }
        // `insert` replaces an earlier value, so the last assignment of a key wins.
        values.insert(key, tomlValue(line.mid(equals + 1)));
    }
    return values;
}

} // namespace tesmerin
