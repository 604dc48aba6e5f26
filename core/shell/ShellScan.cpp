/*
 * Implements the scans that the shell settings draw on: installed shells, the startup files a kind
 * reads, the files those load, and program folders below the home folder. Every scan takes its
 * file tests or reader as parameters, and the real-file-system defaults are defined here, so tests
 * can swap them. referencedFiles() runs withoutComment() and then the loadCommand() pattern over
 * each line to pull out loaded paths. toolDirectories() calls companions() for each folder it
 * accepts.
 */
#include "core/shell/ShellScan.h"

#include "core/util/PathUtil.h"
#include "core/util/TextTrim.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <unistd.h>

namespace tesmerin::ShellScan {

namespace {

bool isQuote(QChar c)
{
    return c == '"' || c == '\'';
}

// At the start of the line or after a blank, ";", "&" or "|": the word "source" or a dot (optionally escaped),
// blanks, then a double-quoted, single-quoted or bare reference.
const QRegularExpression& loadCommand()
{
    // Group 1 is the path with any surrounding quotes; a bare path stops at a blank, ";", "&", "|"
    // or ")". Example: "[ -f ~/.aliases ] && . ~/.aliases" yields "~/.aliases".
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:^|[\s;&|])(?:source|\\?\.)[ \t]+("[^"]+"|'[^']+'|[^\s;&|)]+))"));
    return pattern;
}

} // namespace

QString InstalledShell::label() const
{
    return definition.displayName + QStringLiteral(" \u2014 ") + path;
}

QStringList ToolDirectory::allPaths() const
{
    return QStringList{ path } + companions;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // The existence and folder tests come first, so a folder, which can also carry the execute
    // bit, is not taken for a program.
    return info.exists() && !info.isDir() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

bool fileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

bool directoryExists(const QString& path)
{
    return QFileInfo(path).isDir();
}

std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    // Invalid UTF-8 sets hasError(), and the whole file then counts as unreadable instead of being
    // returned with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QList<InstalledShell> installedShells(const ShellConfiguration& configuration, const std::optional<QString>& etcShells,
    const Environment& environment, const PathTest& isExecutable)
{
    QStringList candidates;
    // SHELL goes first so the user's login shell leads the list; if the shell list names it again,
    // the accepted set drops the repeat.
    if (const QString shell = environment.value(QStringLiteral("SHELL")); !shell.isEmpty()) {
        candidates << shell;
    }
    for (const QString& piece : etcShells.value_or(QString()).split('\n', Qt::SkipEmptyParts)) {
        // Trimming happens before the comment test, so an indented "#" line is skipped too.
        const QString line = TextTrim::trimmed(piece, TextTrim::isBlank);
        if (!line.isEmpty() && !line.startsWith('#')) {
            candidates << line;
        }
    }
    const QList<ShellDefinition> definitions = configuration.allDefinitions();
    QSet<QString> accepted;
    QList<InstalledShell> result;
    for (const QString& candidate : candidates) {
        // A candidate is marked accepted only after it passes the executable test; a repeated
        // failing candidate is simply tested again.
        if (accepted.contains(candidate) || !isExecutable(candidate)) {
            continue;
        }
        accepted.insert(candidate);
        result << InstalledShell{ candidate, ShellDefinition::matching(candidate, definitions) };
    }
    return result;
}

QStringList startupFiles(const ShellDefinition& definition, const QString& homeDirectory, const PathTest& fileExists)
{
    QStringList result;
    for (const ShellStartupFile& file : definition.startupFiles) {
        // Existence is tested on the expanded path, but the source is returned as the definition
        // writes it, so it compares equal to the definition's own entries.
        if (fileExists(PathUtil::expandTilde(file.source, homeDirectory))) {
            result << file.source;
        }
    }
    return result;
}

QString withoutComment(const QString& line)
{
    QString result;
    QChar previous;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Example: "echo ${#x} # count" keeps "echo ${#x} ", because the first "#" follows "{".
        // Quotes are not tracked, so a " #" inside quotes also ends the line.
        if (c == '#' && (i == 0 || previous == ' ' || previous == '\t')) {
            break;
        }
        result += c;
        previous = c;
    }
    return result;
}

QStringList referencedFiles(const QStringList& files, const QString& homeDirectory, const FileReader& contentsOfFile,
    const PathTest& fileExists)
{
    QStringList references;
    for (const QString& file : files) {
        const std::optional<QString> text = contentsOfFile(PathUtil::expandTilde(file, homeDirectory));
        if (!text) {
            continue;
        }
        for (const QString& line : text->split('\n')) {
            auto matches = loadCommand().globalMatch(withoutComment(line));
            while (matches.hasNext()) {
                // Only quote characters at the two ends are trimmed; a reference like "$HOME/x"
                // keeps its variable for the next loop.
                references << TextTrim::trimmed(matches.next().captured(1), isQuote);
            }
        }
    }
    QSet<QString> found;
    QStringList result;
    for (QString reference : references) {
        // Only HOME is expanded; a reference through any other variable does not start with "/"
        // and is dropped by the absolute-path test.
        reference.replace(QStringLiteral("${HOME}"), homeDirectory);
        reference.replace(QStringLiteral("$HOME"), homeDirectory);
        reference = PathUtil::expandTilde(reference, homeDirectory);
        // Duplicates are judged after expansion, so "~/x" and "$HOME/x" count once, and the order
        // of first discovery across all files is kept.
        if (!reference.startsWith('/') || !fileExists(reference) || found.contains(reference)) {
            continue;
        }
        found.insert(reference);
        result << reference;
    }
    return result;
}

QList<ToolDirectory> toolDirectories(const QString& path, const QString& homeDirectory, const PathTest& directoryExists)
{
    QSet<QString> recorded;
    QList<ToolDirectory> result;
    // Empty PATH entries are skipped rather than read as the current folder.
    for (const QString& entry : path.split(':', Qt::SkipEmptyParts)) {
        const QString folder = PathUtil::standardize(PathUtil::expandTilde(entry, homeDirectory), homeDirectory);
        // The appended "/" excludes the home folder itself and siblings that share its prefix, for
        // example "/home/u2" when home is "/home/u".
        if (!folder.startsWith(homeDirectory + '/') || recorded.contains(folder) || !directoryExists(folder)) {
            continue;
        }
        recorded.insert(folder);
        result << ToolDirectory{ folder, companions(folder, homeDirectory, directoryExists) };
    }
    return result;
}

QStringList companions(const QString& directory, const QString& homeDirectory, const PathTest& directoryExists)
{
    // Example: "/home/u/.cargo/bin" gives parent "/home/u/.cargo" and whichever of its lib,
    // libexec and share exist; "/home/u/bin" gives none because its parent is the home folder.
    if (PathUtil::lastComponent(directory) != QStringLiteral("bin")) {
        return {};
    }
    const QString parent = PathUtil::deletingLastComponent(directory);
    if (parent == homeDirectory || !parent.startsWith(homeDirectory + '/')) {
        return {};
    }
    QStringList result;
    for (const char* name : { "lib", "libexec", "share" }) {
        const QString companion = PathUtil::appending(parent, QString::fromLatin1(name));
        if (directoryExists(companion)) {
            result << companion;
        }
    }
    return result;
}

} // namespace tesmerin::ShellScan
