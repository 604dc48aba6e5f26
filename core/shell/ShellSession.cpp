/*
 * Plans how one sandboxed shell session starts from the shell settings, a shell definition and a
 * sandbox profile. plan() is the main entry. It settles the working folder and widens a copy of
 * the profile with the reads and writes the session needs. It also sets up an optional private
 * configuration folder with a history file and bridge files that load the user's startup files,
 * puts a tool folder on PATH, and collects notes for the user. The other functions are its steps,
 * exposed so callers can check a working folder or pick a start folder beforehand, and failures
 * are thrown as PlanError values.
 */
#include "core/shell/ShellSession.h"

#include "core/shell/ShellScan.h"
#include "core/util/PathUtil.h"

#include <QSet>

#include <algorithm>

namespace tesmerin::ShellSession {

namespace {

// Home expansion of this planner: "~" and "~/rest" against the home folder as given, anything else standardised.
QString expanded(const QString& path, const QString& home)
{
    return PathUtil::expandOrStandardize(path, home);
}

// removeDuplicates keeps the first occurrence, so the order of first appearance survives.
QStringList withoutDuplicates(QStringList list)
{
    list.removeDuplicates();
    return list;
}

// Control characters are shown as replacement characters, so an error text cannot drive a terminal.
QString printable(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c.category() == QChar::Other_Control) {
            c = QChar(QChar::ReplacementCharacter);
        }
    }
    return result;
}

// A relative name that cannot leave the folder it is appended to.
bool staysInside(const QString& name)
{
    // Example: "nushell/config.nu" passes; "", "/etc/x" and "a/../../x" fail.
    return !name.isEmpty() && !name.startsWith('/') && !PathUtil::components(name).contains(QStringLiteral(".."));
}

// A folder strictly below the home folder whose first component there is "Library", or with any component there
// starting with a dot: application settings rather than a place to work in.
bool isConfigurationFolder(const QString& path, const QString& home)
{
    // Both paths are standardised against home, so "~" forms compare with absolute ones. Example
    // for home "/home/u": "/home/u/Library/Caches" and "/home/u/src/.git" count, while
    // "/home/u/src" and home itself do not.
    const QString p = PathUtil::standardize(path, home);
    const QString h = PathUtil::standardize(home, home);
    if (p == h || !PathUtil::isPathUnder(p, h)) {
        return false;
    }
    const QStringList below = PathUtil::components(p).mid(PathUtil::components(h).size());
    if (below.isEmpty()) {
        return false;
    }
    return below.first() == QStringLiteral("Library")
        || std::any_of(below.begin(), below.end(), [](const QString& part) { return part.startsWith('.'); });
}

// How a startup file of each kind of shell takes a path literally.
enum class QuotingFamily { posix, fish, nushell, elvish, powershell };

QuotingFamily familyOfSlug(const QString& slug)
{
    if (slug == QStringLiteral("fish")) {
        return QuotingFamily::fish;
    }
    if (slug == QStringLiteral("nushell")) {
        return QuotingFamily::nushell;
    }
    if (slug == QStringLiteral("elvish")) {
        return QuotingFamily::elvish;
    }
    if (slug == QStringLiteral("pwsh")) {
        return QuotingFamily::powershell;
    }
    return QuotingFamily::posix;
}

// A user's own definition is quoted like the built-in kind that shares its slug or one of its executable names.
QuotingFamily familyOf(const ShellDefinition& definition)
{
    // The slug is tried before the executable names, and the built-in order settles ties; a
    // definition that matches neither is quoted the POSIX way.
    for (const ShellDefinition& builtIn : ShellDefinition::builtIn()) {
        if (builtIn.slug == definition.slug) {
            return familyOfSlug(builtIn.slug);
        }
    }
    for (const ShellDefinition& builtIn : ShellDefinition::builtIn()) {
        for (const QString& name : definition.executableNames) {
            if (builtIn.executableNames.contains(name)) {
                return familyOfSlug(builtIn.slug);
            }
        }
    }
    return QuotingFamily::posix;
}

// The path as one literal word of the shell's language: nothing in it can expand, substitute or end the word.
QString quoted(const QString& path, QuotingFamily family)
{
    QString text = path;
    switch (family) {
    case QuotingFamily::posix:
        // Example: it's becomes 'it'\''s': the quote closes, an escaped quote follows, and a new
        // quoted string opens.
        return "'" + text.replace("'", "'\\''") + "'";
    case QuotingFamily::fish:
        // Inside fish single quotes a backslash still escapes "\" and "'", so backslashes are
        // doubled first; the reverse order would double the backslashes just added for the quotes.
        text.replace("\\", "\\\\");
        return "'" + text.replace("'", "\\'") + "'";
    // Same order as fish, for double quotes: backslashes are doubled first, then double quotes are
    // escaped.
    case QuotingFamily::nushell:
        text.replace("\\", "\\\\");
        return "\"" + text.replace("\"", "\\\"") + "\"";
    case QuotingFamily::elvish:
        // Elvish writes a single quote inside single quotes as two of them.
        return "'" + text.replace("'", "''") + "'";
    case QuotingFamily::powershell: {
        QString result = QStringLiteral("'");
        // Each quote character is doubled as itself, so a typographic quote is escaped by
        // repeating that same character.
        for (const QChar c : path) {
            result += c;
            // PowerShell also ends single-quoted strings at the typographic single quotes.
            if (c == '\'' || c == QChar(0x2018) || c == QChar(0x2019) || c == QChar(0x201A) || c == QChar(0x201B)) {
                result += c;
            }
        }
        return result + "'";
    }
    }
    // Reached only when family holds a value outside the enumeration.
    return {};
}

// Selected startup files and the definition's sources are both home-expanded before comparing, so
// "~/.zshrc" in the settings matches the definition's own "~/.zshrc". A file needs a sandbox name
// that stays inside the folder, or it gets no bridge.
QList<GeneratedFile> startupFileBridges(const ShellSettings& settings, const ShellDefinition& definition,
    const QString& directory, const QString& homeDirectory, const QString& key)
{
    QSet<QString> selected;
    for (const QString& file : settings.startupFiles) {
        selected.insert(expanded(file, homeDirectory));
    }
    const QuotingFamily family = familyOf(definition);
    QList<GeneratedFile> bridges;
    for (const ShellStartupFile& file : definition.startupFiles) {
        if (!file.sandboxName || !staysInside(*file.sandboxName)) {
            continue;
        }
        const QString source = expanded(file.source, homeDirectory);
        if (!selected.contains(source)) {
            continue;
        }
        // Each bridge holds two comment lines naming the session key, then the definition's load
        // command with the original path quoted for its shell family, written under the sandbox
        // name below `directory`.
        const QString contents = QStringLiteral("# Von Tesmerin erzeugt fuer die gesandboxte Shell \u201E") + key
            + QStringLiteral("\".\n")
            + QStringLiteral("# Laedt die freigegebene Originaldatei; Aenderungen gehoeren dorthin.\n")
            + definition.sourceCommand + " " + quoted(source, family) + "\n";
        bridges << GeneratedFile{ PathUtil::appending(directory, *file.sandboxName), contents };
    }
    return bridges;
}

// The entries (home-expanded) that the profile does not let the shell see, each once.
QStringList invisibleEntries(const QStringList& entries, const SandboxProfile& profile, const QString& home)
{
    QStringList hidden;
    for (const QString& entry : entries) {
        const QString path = expanded(entry, home);
        // Visibility is tested on the standardised path, but the expanded path is returned for the
        // notes.
        if (!profile.isPathVisible(PathUtil::standardize(path, home), home)) {
            hidden << path;
        }
    }
    return withoutDuplicates(hidden);
}

QString listForLine(const QStringList& entries, const QString& home, int limit)
{
    if (entries.isEmpty()) {
        return QStringLiteral("(nichts)");
    }
    QStringList shown;
    // A negative limit counts as zero, leaving only the "(+n)" count. Example: five entries with
    // limit 2 show the first two abbreviated, then "  (+3)".
    const qsizetype count = std::min<qsizetype>(entries.size(), std::max(limit, 0));
    for (qsizetype i = 0; i < count; ++i) {
        shown << abbreviate(entries.at(i), home);
    }
    QString line = shown.join(QStringLiteral("  "));
    if (entries.size() > count) {
        line += QStringLiteral("  (+") + QString::number(entries.size() - count) + ")";
    }
    return line;
}

} // namespace

// The text becomes what(); the kind and paths are kept so callers can react without parsing the
// message.
PlanError::PlanError(
    Kind kind, const QString& path, const QStringList& granted, const QString& blocked, const QString& text)
    : std::runtime_error(text.toStdString())
    , m_kind(kind)
    , m_path(path)
    , m_granted(granted)
    , m_blocked(blocked)
{
}

PlanError PlanError::noVisibleWorkingDirectory(const QString& path, const QStringList& granted)
{
    return PlanError(Kind::noVisibleWorkingDirectory, path, granted, {},
        path + QStringLiteral(" ist im Profil nicht sichtbar, und es ist kein Arbeitsordner eingestellt.\n")
            + QStringLiteral("Freigegeben sind: ") + granted.join(QStringLiteral(", ")) + "\n"
            + QStringLiteral("Entweder dort starten, oder den Ordner als Arbeitsordner mitgeben \u2014 ")
            + QStringLiteral("dann wird er fuer diese Shell schreibbar freigegeben."));
}

PlanError PlanError::workingDirectoryMissing(const QString& path)
{
    return PlanError(Kind::workingDirectoryMissing, path, {}, {},
        QStringLiteral("Der eingestellte Arbeitsordner existiert nicht: ") + path);
}

PlanError PlanError::workingDirectoryTooBroad(const QString& path)
{
    return PlanError(Kind::workingDirectoryTooBroad, path, {}, {},
        path + QStringLiteral(" kann kein Arbeitsordner sein: eine Freigabe auf den Benutzerordner ")
            + QStringLiteral("(oder darueber) wuerde nichts mehr sperren. Einen Projektordner waehlen."));
}

PlanError PlanError::workingDirectoryBlocked(const QString& path, const QString& blocked)
{
    return PlanError(Kind::workingDirectoryBlocked, path, {}, blocked,
        path + QStringLiteral(" liegt im gesperrten Pfad ") + blocked
            + QStringLiteral(" \u2014 dort darf keine Shell arbeiten."));
}

PlanError PlanError::invalidSessionKey(const QString& key)
{
    // The key is passed through printable() because it may hold control characters; the stored
    // path keeps it unchanged.
    return PlanError(Kind::invalidSessionKey, key, {}, {},
        QStringLiteral("Der Sitzungsname \u201E") + printable(key)
            + QStringLiteral("\" ist kein einzelner Ordnername (nicht leer, ohne \u201E/\" und ")
            + QStringLiteral("Steuerzeichen, nicht \u201E.\" oder \u201E..\")."));
}

QString resolveShellPath(const ShellSettings& settings, const Environment& environment)
{
    // An empty configured path falls through just like a missing one.
    if (settings.shellPath && !settings.shellPath->isEmpty()) {
        return *settings.shellPath;
    }
    if (const QString shell = environment.value(QStringLiteral("SHELL")); !shell.isEmpty()) {
        return shell;
    }
    return QStringLiteral("/bin/zsh");
}

bool directoryExists(const QString& path)
{
    return ShellScan::directoryExists(path);
}

QString realPath(const QString& path)
{
    return PathUtil::realpath(path).value_or(path);
}

QString abbreviate(const QString& path, const QString& home)
{
    return PathUtil::abbreviate(path, home);
}

QStringList grantedDirectories(const SandboxProfile& profile, const QString& home)
{
    QStringList all;
    // Read paths come before write paths, and a path granted both ways is listed once.
    for (const QString& path : profile.readPaths + profile.writePaths) {
        all << expanded(path, home);
    }
    return withoutDuplicates(all);
}

std::optional<ToolAccess> toolAccess(const std::optional<QString>& toolPath, const SandboxProfile& profile,
    const QString& homeDirectory, const QString& basePATH)
{
    if (!toolPath || toolPath->isEmpty()) {
        return std::nullopt;
    }
    // Example: "/home/u/.local/bin/tool" gives "/home/u/.local/bin"; a bare name or a tool
    // directly in "/" gives no folder and no access.
    const QString dir = PathUtil::deletingLastComponent(*toolPath);
    if (dir.isEmpty() || dir == QStringLiteral("/")) {
        return std::nullopt;
    }
    const bool visible = profile.isPathVisible(dir, homeDirectory);
    const QStringList pieces = basePATH.split(':', Qt::SkipEmptyParts);
    QString path;
    // Entries are compared exactly: a folder already on PATH leaves PATH unchanged; otherwise it
    // goes first, so "/opt/t" with "/usr/bin:/bin" gives "/opt/t:/usr/bin:/bin", and empty entries
    // are dropped in the rebuild.
    if (pieces.contains(dir)) {
        path = basePATH;
    } else {
        // No trailing empty entry when PATH was empty: that would put the current folder on the search path.
        path = pieces.isEmpty() ? dir : dir + ":" + pieces.join(':');
    }
    // A read grant is returned only when the profile hides the folder.
    return ToolAccess{ visible ? std::nullopt : std::optional<QString>(dir), path };
}

QStringList grantLines(const SandboxProfile& profile, const QString& homeDirectory, int limit)
{
    QStringList writeRoots;
    for (const QString& path : profile.writePaths) {
        writeRoots << expanded(path, homeDirectory);
    }
    QStringList readOnlyRoots;
    for (const QString& path : profile.readPaths) {
        // Paths that are writable are not repeated in the read-only line.
        if (const QString root = expanded(path, homeDirectory); !writeRoots.contains(root)) {
            readOnlyRoots << root;
        }
    }
    QStringList lines{ QStringLiteral("Schreibbar: ") + listForLine(writeRoots, homeDirectory, limit) };
    if (!readOnlyRoots.isEmpty()) {
        lines << QStringLiteral("Nur lesbar: ") + listForLine(readOnlyRoots, homeDirectory, limit);
    }
    return lines;
}

void validateWorkspaceGrant(
    const QString& path, const SandboxProfile& profile, const QString& homeDirectory, const PathResolver& realPath)
{
    const QString p = PathUtil::standardize(path, homeDirectory);
    const QString h = PathUtil::standardize(homeDirectory, homeDirectory);
    // Rejects home itself, the root and any ancestor of home, because granting one would cover the
    // whole home folder. Example for home "/home/u": "/home" is an ancestor and fails.
    if (p == h || p == QStringLiteral("/") || h.startsWith(p + "/")) {
        throw PlanError::workingDirectoryTooBroad(p);
    }
    for (const QString& entry : profile.blockedPaths) {
        const QString blocked = PathUtil::expandAndStandardize(entry, homeDirectory);
        // Each blocked path is checked as written and with links resolved, so a working folder
        // reached through the real location of a blocked path is still refused.
        for (const QString& candidate : withoutDuplicates({ blocked, realPath(blocked) })) {
            if (PathUtil::isPathUnder(p, candidate)) {
                throw PlanError::workingDirectoryBlocked(p, candidate);
            }
        }
    }
}

std::optional<QString> startDirectoryForAppLaunch(const ShellSettings& settings, const SandboxProfile& profile,
    const QString& homeDirectory, const PathTest& isDirectory, const PathResolver& realPath)
{
    // A configured working folder takes precedence, so no start folder is chosen.
    if (settings.workingDirectory && !settings.workingDirectory->isEmpty()) {
        return std::nullopt;
    }
    QStringList blocked;
    for (const QString& entry : profile.blockedPaths) {
        blocked << PathUtil::expandAndStandardize(entry, homeDirectory);
    }
    const QString resolvedHome = realPath(homeDirectory);
    // Profile order decides: the first write path that is not under a blocked path, is visible, is
    // not a configuration folder (as written or after link resolution against the resolved home)
    // and exists as a folder wins.
    for (const QString& entry : profile.writePaths) {
        const QString candidate = PathUtil::expandAndStandardize(entry, homeDirectory);
        const bool isBlocked = std::any_of(blocked.begin(), blocked.end(),
            [&](const QString& root) { return PathUtil::isPathUnder(candidate, root); });
        if (isBlocked || !profile.isPathVisible(candidate, homeDirectory)) {
            continue;
        }
        if (isConfigurationFolder(candidate, homeDirectory)
            || isConfigurationFolder(realPath(candidate), resolvedHome)) {
            continue;
        }
        if (isDirectory(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool appLaunchNeedsWorkingDirectory(const ShellSettings& settings, const SandboxProfile& profile,
    const QString& homeDirectory, const PathTest& isDirectory, const PathResolver& realPath)
{
    if (settings.workingDirectory && !settings.workingDirectory->isEmpty()) {
        return false;
    }
    // True only when no working folder is configured and no write path qualifies as a start
    // folder.
    return !startDirectoryForAppLaunch(settings, profile, homeDirectory, isDirectory, realPath);
}

Plan plan(const ShellSettings& settings, const ShellDefinition& definition, const QString& shellPath,
    const SandboxProfile& profile, const QString& key, const QString& currentDirectory, const QString& homeDirectory,
    const QString& shellConfigurationRoot, const std::optional<QString>& toolPath, const QString& basePATH,
    const QStringList& referencedStartupFiles, const PathTest& isDirectory, const PathResolver& realPath)
{
    const QString& home = homeDirectory;
    // widened gathers everything the sandbox must allow, while profile stays untouched for the
    // notes; writable is the profile's write list plus any granted working folder.
    SandboxProfile widened = profile;
    std::optional<QString> workingDirectory;
    QStringList writable = profile.writePaths;
    bool granted = false;
    bool readOnly = false;

    // The working folder: the current one must be visible; a set one must exist and becomes writable for this
    // shell when the profile hides it (unless that would open the home folder or a blocked path).
    if (!settings.workingDirectory || settings.workingDirectory->isEmpty()) {
        // Without a configured folder the shell starts in the current folder, which must already
        // be visible; nothing is granted for it.
        if (!profile.isPathVisible(currentDirectory, home)) {
            throw PlanError::noVisibleWorkingDirectory(currentDirectory, grantedDirectories(profile, home));
        }
    } else {
        const QString wd = expanded(*settings.workingDirectory, home);
        if (!isDirectory(wd)) {
            throw PlanError::workingDirectoryMissing(wd);
        }
        const QString real = realPath(wd);
        // Both the path as given and its link-resolved form must be visible, so a link cannot lead
        // outside the profile; if either form is not writable, the folder is read-only.
        if (profile.isPathVisible(wd, home) && profile.isPathVisible(real, home)) {
            readOnly = !profile.isPathWritable(wd, home) || !profile.isPathWritable(real, home);
        } else {
            // Runs on the resolved path against the resolved home and may throw before anything is
            // added to the profile.
            validateWorkspaceGrant(real, profile, realPath(home));
            widened.writePaths << wd;
            writable.prepend(wd);
            granted = true;
        }
        workingDirectory = wd;
    }

    // Startup files and tool folders the profile hides become readable.
    widened.readPaths << invisibleEntries(settings.startupFiles + settings.toolPaths, widened, home);

    // A private configuration folder, when the shell can be pointed at one.
    Environment environment;
    QList<GeneratedFile> generatedFiles;
    std::optional<QString> configurationDirectory;
    QStringList notes;
    if (settings.sandboxConfiguration) {
        if (!definition.supportsSandboxConfiguration()) {
            notes << definition.displayName
                    + QStringLiteral(" kennt kein verschiebbares Konfigurationsverzeichnis \u2014 ")
                    + QStringLiteral("die Shell laeuft ohne eigene History.");
        } else {
            // The key is used as a folder name below the configuration root, so it must be one
            // plain component.
            if (!PathUtil::isPlainComponent(key)) {
                throw PlanError::invalidSessionKey(key);
            }
            const QString dir = PathUtil::appending(shellConfigurationRoot, key);
            widened.writePaths << dir;
            for (const QString& variable : definition.configDirectoryVariables) {
                environment.insert(variable, dir);
            }
            // Like the bridges, the history file of a user's own definition must stay in the session's folder.
            if (definition.historyFileVariable && definition.historyFileName
                && staysInside(*definition.historyFileName)) {
                environment.insert(
                    *definition.historyFileVariable, PathUtil::appending(dir, *definition.historyFileName));
            }
            // The bridges go into the same folder the configuration variables point to.
            generatedFiles = startupFileBridges(settings, definition, dir, home, key);
            configurationDirectory = dir;
        }
    }

    // The tool's folder on PATH, readable when hidden.
    if (const auto access = toolAccess(toolPath, widened, home, basePATH)) {
        // toolAccess was asked with widened, so a folder already made readable by the earlier
        // grants needs no extra read path; PATH is set whenever a tool path gives access.
        if (access->readGrant) {
            widened.readPaths << *access->readGrant;
        }
        environment.insert(QStringLiteral("PATH"), access->path);
    }

    // Notes: what the launcher grants, the working folder's state, and loaded files left hidden.
    SandboxProfile launcherGrants;
    // The launcher notes show the profile's own read paths and the write list including any
    // granted working folder, not the session-only reads added above.
    launcherGrants.readPaths = profile.readPaths;
    launcherGrants.writePaths = writable;
    notes << grantLines(launcherGrants, home, 8);
    if (granted) {
        notes << QStringLiteral("Arbeitsordner ") + abbreviate(*workingDirectory, home)
                + QStringLiteral(" ist fuer diese Shell schreibbar freigegeben (zusaetzlich zum Profil).");
    } else if (readOnly) {
        notes << QStringLiteral("Arbeitsordner ") + abbreviate(*workingDirectory, home)
                + QStringLiteral(" ist im Profil nur lesbar \u2014 die Shell kann dort nicht schreiben ")
                + QStringLiteral("(Freigabe im Launcher aendern).");
    }
    // Checked against the fully widened profile, so only files still hidden after every grant are
    // reported.
    const QStringList hiddenLoaded = invisibleEntries(referencedStartupFiles, widened, home);
    if (!hiddenLoaded.isEmpty()) {
        QStringList shown;
        for (const QString& path : hiddenLoaded) {
            shown << abbreviate(path, home);
        }
        notes << QStringLiteral("Nicht freigegeben, aber von einer Startdatei geladen: ") + shown.join("  ")
                + QStringLiteral(" \u2014 in der App unter Launcher \u2192 Shell anhaken, sonst meldet ")
                + definition.displayName + QStringLiteral(" beim Start \u201Eoperation not permitted\".");
    }

    // The settings' loginShell flag picks between the definition's login and interactive
    // arguments.
    return Plan{ shellPath, definition.arguments(settings.loginShell), widened, workingDirectory, environment,
        generatedFiles, configurationDirectory, notes };
}

} // namespace tesmerin::ShellSession
