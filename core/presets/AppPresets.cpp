/*
 * Builds a fixed table of application presets and answers lookups against it. The table is built
 * lazily on the first call to all(), using the home folder read at that moment. Write and read
 * paths keep their "~" until expanded() puts a given home folder into a copy. findForAppPath
 * matches on the file name stem of any candidate, findBySlug on the lower-cased slug, and both
 * return a copy of the first matching entry in table order. installedAppPath probes the candidates
 * through a caller-supplied existence check.
 */
#include "core/presets/AppPresets.h"

#include "core/util/ListUtil.h"
#include "core/util/PathUtil.h"

namespace tesmerin {

namespace {

// Expands every entry and keeps the order and the count of the list.
QStringList expandedAll(const QStringList& paths, const QString& home)
{
    return mapped(paths, [&](const QString& path) { return PathUtil::expandTilde(path, home); });
}

// Takes the last path component and drops its extension, so "/x/Foo.app" gives "Foo".
QString stem(const QString& path)
{
    return PathUtil::deletingExtension(PathUtil::lastComponent(path));
}

std::vector<AppPreset> buildTable()
{
    // Read once, because the table is built only once. It forms absolute per-user candidate paths
    // here, while the "~" write paths stay unexpanded until expanded() is called.
    const QString home = PathUtil::currentHome();
    const auto unrestricted = NetworkPolicy::unrestricted;
    // Fields follow AppPreset's order: name, slug, app candidates, write paths, read paths,
    // network policy, description. Empty braces give an empty list, so the terminal entries grant
    // no extra paths.
    return {
        { QStringLiteral("Visual Studio Code"), QStringLiteral("vscode"),
            { QStringLiteral("/Applications/Visual Studio Code.app") },
            { QStringLiteral("~/Library/Application Support/Code"),
                QStringLiteral("~/Library/Caches/com.microsoft.VSCode"), QStringLiteral("~/.vscode") },
            {}, unrestricted,
            QStringLiteral("Editor von Microsoft; Einstellungen, Erweiterungen und Caches bleiben erhalten.") },
        { QStringLiteral("Cursor"), QStringLiteral("cursor"), { QStringLiteral("/Applications/Cursor.app") },
            { QStringLiteral("~/Library/Application Support/Cursor"), QStringLiteral("~/.cursor") }, {}, unrestricted,
            QStringLiteral("KI-Editor (VS-Code-Fork); Einstellungen und Erweiterungen bleiben erhalten.") },
        { QStringLiteral("Windsurf"), QStringLiteral("windsurf"), { QStringLiteral("/Applications/Windsurf.app") },
            { QStringLiteral("~/Library/Application Support/Windsurf"), QStringLiteral("~/.windsurf") }, {},
            unrestricted, QStringLiteral("KI-Editor von Codeium; Einstellungen und Erweiterungen bleiben erhalten.") },
        { QStringLiteral("WebStorm"), QStringLiteral("webstorm"),
            { QStringLiteral("/Applications/WebStorm.app"),
                home + QStringLiteral("/Applications/JetBrains Toolbox/WebStorm.app") },
            { QStringLiteral("~/Library/Application Support/JetBrains"), QStringLiteral("~/Library/Caches/JetBrains"),
                QStringLiteral("~/Library/Logs/JetBrains") },
            {}, unrestricted, QStringLiteral("JetBrains-IDE; IDE-Einstellungen und Caches bleiben erhalten.") },
        { QStringLiteral("iTerm"), QStringLiteral("iterm"), { QStringLiteral("/Applications/iTerm.app") }, {}, {},
            unrestricted,
            QStringLiteral("Terminal-Emulator. Die App selbst lässt sich nicht sandboxen (macOS verbietet in der "
                           "Sandbox das setuid-Programm /usr/bin/login, über das iTerm seine Shell startet). "
                           "„Shell starten“ öffnet stattdessen im laufenden iTerm eine gesandboxte Shell und fragt "
                           "nach dem Projektordner, in dem sie arbeiten darf.") },
        { QStringLiteral("Terminal"), QStringLiteral("terminal"),
            { QStringLiteral("/System/Applications/Utilities/Terminal.app"),
                QStringLiteral("/Applications/Utilities/Terminal.app") },
            {}, {}, unrestricted,
            QStringLiteral("Apples Terminal. Wie iTerm nicht sandboxbar (setuid /usr/bin/login); „Shell starten“ "
                           "öffnet darin eine gesandboxte Shell im gewählten Projektordner.") },
    };
}

} // namespace

AppPreset AppPreset::expanded(const QString& homeDirectory) const
{
    // Copies the whole preset first so that name, slug, candidates, policy and description carry
    // over unchanged; only the two path lists are rewritten.
    AppPreset copy = *this;
    copy.writePaths = expandedAll(writePaths, homeDirectory);
    copy.readPaths = expandedAll(readPaths, homeDirectory);
    return copy;
}

std::optional<QString> AppPreset::installedAppPath(const FileExists& fileExists) const
{
    // Candidates are probed in table order, so the first existing one wins even when several
    // exist.
    for (const QString& candidate : appPathCandidates) {
        if (fileExists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

namespace AppPresets {

const std::vector<AppPreset>& all()
{
    // A function-local static is initialised once, thread-safely, and reused afterwards. The home
    // folder captured during that first build is never refreshed.
    static const std::vector<AppPreset> table = buildTable();
    return table;
}

std::optional<AppPreset> findForAppPath(const QString& appPath)
{
    // Only the stem is compared, so "/Users/x/Applications/Foo.app" and "/Applications/Foo.app"
    // both match a preset listing either one, and the extension is ignored too.
    const QString wanted = stem(appPath);
    for (const AppPreset& preset : all()) {
        for (const QString& candidate : preset.appPathCandidates) {
            if (stem(candidate) == wanted) {
                // Returns a copy of the first preset in table order that has a matching candidate.
                return preset;
            }
        }
    }
    return std::nullopt;
}

std::optional<AppPreset> findBySlug(const QString& slug)
{
    // Only the argument is lower-cased; the table's slugs are already lower-case, so an upper-case
    // spelling of a slug still finds it.
    const QString wanted = slug.toLower();
    for (const AppPreset& preset : all()) {
        if (preset.slug == wanted) {
            return preset;
        }
    }
    return std::nullopt;
}

} // namespace AppPresets

} // namespace tesmerin
