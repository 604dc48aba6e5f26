#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tesmerin::ShellQuote {

// One word for a POSIX shell command line, always wrapped in apostrophes (an apostrophe inside becomes '\''),
// so that the shell takes every character literally, whatever the word holds (also the empty word).
QString word(const QString& text);

// Splits a command line of the form this system builds back into its words: plain words of letters, digits and
// "-_./:,+@" (other ASCII is refused, so nothing the shell would expand can slip through), apostrophe-quoted
// parts and backslash-escaped characters, separated by blanks. Nothing when the line holds anything else.
std::optional<QStringList> split(const QString& line);

} // namespace tesmerin::ShellQuote
