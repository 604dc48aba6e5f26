/*
 * Checks that ShellQuote::word yields text that /bin/sh reads back as the original word. It also
 * checks that ShellQuote::split reads such text back while refusing whatever a shell would expand
 * or interpret. trickyWords holds quotes, metacharacters, whitespace, an empty word and non-ASCII
 * letters, and goes both through a real shell and through split.
 */
#include "core/util/ShellQuote.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

using namespace tesmerin;

namespace {

const QStringList trickyWords = {
    QStringLiteral("code"),
    QStringLiteral("it's"),
    QStringLiteral("a$b"),
    QStringLiteral("$(touch x)"),
    QStringLiteral("a;b"),
    QStringLiteral("`id`"),
    QStringLiteral("my dir"),
    QString(),
    QStringLiteral("\"q\""),
    QStringLiteral("back\\slash"),
    QStringLiteral("tab\there"),
    QStringLiteral("line\nbreak"),
    QStringLiteral("*"),
    QStringLiteral("~"),
    QStringLiteral("''"),
    QStringLiteral("-n"),
    QStringLiteral("Grüße"),
    QStringLiteral("!x"),
};

} // namespace

TEST(ShellQuoteTest, WordIsAlwaysWrappedInApostrophes)
{
    // Even a plain word is wrapped. An inner apostrophe closes the quote, adds an escaped
    // apostrophe and reopens, so it's becomes 'it'\''s'.
    const std::vector<std::pair<QString, QString>> cases = {
        { QStringLiteral("code"), QStringLiteral("'code'") },
        { QString(), QStringLiteral("''") },
        { QStringLiteral("it's"), QStringLiteral("'it'\\''s'") },
        { QStringLiteral("a$b"), QStringLiteral("'a$b'") },
        { QStringLiteral("/tmp/my dir"), QStringLiteral("'/tmp/my dir'") },
    };
    for (const auto& [word, expected] : cases) {
        EXPECT_EQ(ShellQuote::word(word), expected) << word.toStdString();
    }
}

// The real shell must hand every quoted word to the program unchanged.
TEST(ShellQuoteTest, ShellTakesEveryQuotedWordLiterally)
{
    // printf reuses the format for every argument, so each word is printed followed by a NUL, and
    // even empty or multi-line words stay separable.
    QString line = QStringLiteral("printf '%s\\0'");
    for (const QString& word : trickyWords) {
        line += QLatin1Char(' ') + ShellQuote::word(word);
    }
    QProcess shell;
    // If the shell did expand a word such as $(touch x), the file it creates would land in the
    // temporary folder.
    shell.setWorkingDirectory(QDir::tempPath());
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), line });
    ASSERT_TRUE(shell.waitForFinished(5000));
    QList<QByteArray> printed = shell.readAllStandardOutput().split('\0');
    // The final NUL leaves one empty element after splitting, and it must be removed before
    // comparing.
    ASSERT_EQ(printed.takeLast(), QByteArray());
    QStringList words;
    for (const QByteArray& word : printed) {
        words.append(QString::fromUtf8(word));
    }
    EXPECT_EQ(words, trickyWords);
}

TEST(ShellQuoteTest, SplitReadsBackQuotedWords)
{
    QStringList quoted;
    for (const QString& word : trickyWords) {
        quoted.append(ShellQuote::word(word));
    }
    EXPECT_EQ(ShellQuote::split(QStringLiteral("tesmerin shell ") + quoted.join(QLatin1Char(' '))),
        QStringList({ QStringLiteral("tesmerin"), QStringLiteral("shell") }) + trickyWords);
}

TEST(ShellQuoteTest, SplitTable)
{
    // Runs of spaces or tabs separate words, a backslash outside quotes escapes the next
    // character, and touching quoted and unquoted pieces join into one word. Empty input gives an
    // empty list, not a refusal.
    const std::vector<std::pair<QString, std::optional<QStringList>>> cases = {
        { QStringLiteral("tesmerin shell code"), QStringList{ "tesmerin", "shell", "code" } },
        { QStringLiteral("  a\t b  "), QStringList{ "a", "b" } },
        { QStringLiteral("it\\'s"), QStringList{ "it's" } },
        { QStringLiteral("a'b c'd"), QStringList{ "ab cd" } },
        { QStringLiteral("/opt/t shell x --cd '/tmp/my dir'"),
            QStringList{ "/opt/t", "shell", "x", "--cd", "/tmp/my dir" } },
        { QString(), QStringList{} },
        // Anything the shell would expand or interpret is refused rather than guessed.
        { QStringLiteral("a$b"), std::nullopt },
        { QStringLiteral("a;b"), std::nullopt },
        { QStringLiteral("`id`"), std::nullopt },
        { QStringLiteral("\"x\""), std::nullopt },
        { QStringLiteral("~/bin"), std::nullopt },
        { QStringLiteral("a*"), std::nullopt },
        { QStringLiteral("FOO=bar tesmerin"), std::nullopt },
        { QStringLiteral("a|b"), std::nullopt },
        { QStringLiteral("a\nb"), std::nullopt },
        { QStringLiteral("'open"), std::nullopt },
        { QStringLiteral("end\\"), std::nullopt },
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(ShellQuote::split(line), expected) << line.toStdString();
    }
}
