// The executor's profile reader: the renderer's rule forms are read exactly, anything else is refused with a
// message naming the rule.
#include "sandbox/exec/ProfileParser.h"
#include "support/TempHome.h"

#include "core/launcher/SandboxProfile.h"
#include "core/sandbox/ProfileRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tesmerin::ProfileParseError;
using tesmerin::ProfileRule;
using tesmerin::ProfileParser::parse;
using Action = ProfileRule::Action;
using Filter = ProfileRule::Filter;

namespace {

const std::string kHeader = "(version 1)\n(allow default)\n";

std::string fromRules(const std::string& rules)
{
    return kHeader + rules;
}

// Each case is a single rule line after the header. Its operations, filter and argument must come
// back exactly, with regex text kept as written, backslashes included.
TEST(SandboxExecProfileParser, ReadsEveryRuleFormOfTheRenderer)
{
    struct Case {
        std::string text;
        Action action;
        std::vector<std::string> operations;
        Filter filter;
        std::string argument;
    };
    const std::vector<Case> cases{
        { R"((deny file-write* (subpath "/")))", Action::Deny, { "file-write*" }, Filter::Subpath, "/" },
        { R"((allow file-write* (subpath "/private/tmp")))", Action::Allow, { "file-write*" }, Filter::Subpath,
            "/private/tmp" },
        { R"((deny lsopen))", Action::Deny, { "lsopen" }, Filter::None, "" },
        { R"((deny mach-lookup (global-name-regex #"^com\.apple\.siri")))", Action::Deny, { "mach-lookup" },
            Filter::GlobalNameRegex, R"(^com\.apple\.siri)" },
        { R"((deny signal))", Action::Deny, { "signal" }, Filter::None, "" },
        { R"((allow signal (target same-sandbox)))", Action::Allow, { "signal" }, Filter::TargetSameSandbox, "" },
        { R"((deny network-outbound (regex #"^/")))", Action::Deny, { "network-outbound" }, Filter::Regex, "^/" },
        { R"((allow network-outbound (literal "/private/var/run/syslog")))", Action::Allow, { "network-outbound" },
            Filter::Literal, "/private/var/run/syslog" },
        { R"((deny file-read* (subpath "/home/demo")))", Action::Deny, { "file-read*" }, Filter::Subpath,
            "/home/demo" },
        { R"((allow file-read-metadata (literal "/home")))", Action::Allow, { "file-read-metadata" }, Filter::Literal,
            "/home" },
        { R"((allow file-read-data (literal "/home/demo/.CFUserTextEncoding")))", Action::Allow, { "file-read-data" },
            Filter::Literal, "/home/demo/.CFUserTextEncoding" },
        { R"((allow file-read* file-write* (literal "/home/demo/notes.txt")))", Action::Allow,
            { "file-read*", "file-write*" }, Filter::Literal, "/home/demo/notes.txt" },
        { R"((deny file-read* file-write* (regex #"^/private/var/run/com\.apple\.launchd\.")))", Action::Deny,
            { "file-read*", "file-write*" }, Filter::Regex, R"(^/private/var/run/com\.apple\.launchd\.)" },
        { R"((deny file-link (subpath "/home/demo/.ssh")))", Action::Deny, { "file-link" }, Filter::Subpath,
            "/home/demo/.ssh" },
        { R"((deny network-bind))", Action::Deny, { "network-bind" }, Filter::None, "" },
        { R"((deny network-inbound))", Action::Deny, { "network-inbound" }, Filter::None, "" },
        { R"((deny network-outbound))", Action::Deny, { "network-outbound" }, Filter::None, "" },
        { R"((allow network-outbound (remote ip "localhost:8080")))", Action::Allow, { "network-outbound" },
            Filter::RemoteIp, "localhost:8080" },
        // Quoting: a backslash is doubled and a double quote escaped; a line feed stays as it is.
        { "(allow file-read* (subpath \"/home/demo/a\\\\b\\\"c\"))", Action::Allow, { "file-read*" }, Filter::Subpath,
            "/home/demo/a\\b\"c" },
        { "(allow file-read* (subpath \"/home/demo/two\nlines\"))", Action::Allow, { "file-read*" }, Filter::Subpath,
            "/home/demo/two\nlines" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto rules = parse(fromRules(c.text + "\n"));
        ASSERT_EQ(rules.size(), 2u);
        EXPECT_EQ(rules[1].action, c.action);
        EXPECT_EQ(rules[1].operations, c.operations);
        EXPECT_EQ(rules[1].filter, c.filter);
        EXPECT_EQ(rules[1].argument, c.argument);
        EXPECT_EQ(rules[1].line, 3);
    }
}

TEST(SandboxExecProfileParser, RefusesWhatTheRendererNeverWritesNamingTheRule)
{
    struct Case {
        std::string rules;
        std::string named; // text the message must quote
    };
    // Forms close to accepted ones are refused. The deny file-read* file-write* regex is refused
    // for ^/, ^/home/.* and ^/private/tmp, although its launchd form is read and network-outbound
    // takes ^/. A remote ip is refused with a wildcard host, port 0, port 70000 or a trailing
    // letter.
    const std::vector<Case> cases{
        { R"((allow process-exec))", "(allow process-exec)" },
        { R"((allow file-read* (prefix "/x")))", "prefix" },
        { R"((deny default))", "(deny default)" },
        { R"((deny file-read* file-write*))", "(deny file-read* file-write*)" },
        { R"((allow file-read* (subpath "/a\x")))", R"(/a\x)" },
        { R"((allow file-read* (subpath "/unterminated)))", "/unterminated" },
        { R"((allow file-read* (subpath "/a"))", "(allow file-read*" },
        { R"((allow file-read* (subpath "/a")) ))", ")" },
        { R"((allow file-read* (subpath "/a") (subpath "/b")))", "/b" },
        { R"((allow file-read* (subpath "relative")))", "relative" },
        { R"((allow file-read* (subpath /unquoted)))", "/unquoted" },
        { R"((allow file-read* file-write* (regex #"^/private/tmp")))", "^/private/tmp" },
        { R"((deny file-read* file-write* (regex #"^/home/.*")))", "^/home/.*" },
        { R"((deny file-read* file-write* (regex #"^/")))", "^/" },
        { R"((deny mach-lookup (global-name-regex #"(unclosed")))", "(unclosed" },
        { R"((allow network-outbound (remote ip "*:80")))", "*:80" },
        { R"((allow network-outbound (remote ip "localhost:0")))", "localhost:0" },
        { R"((allow network-outbound (remote ip "localhost:70000")))", "localhost:70000" },
        { R"((allow network-outbound (remote ip "localhost:80x")))", "localhost:80x" },
        { R"((allow network-outbound (remote tcp "localhost:80")))", "tcp" },
        { R"((allow signal (target others)))", "others" },
        { R"((deny signal (target same-sandbox)))", "(deny signal" },
        { R"((allow default))", "(allow default)" },
        { R"((version 1))", "(version 1)" },
        { R"(deny lsopen)", "deny lsopen" },
        { R"(())", "()" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        try {
            parse(fromRules("(deny lsopen)\n" + c.rules + "\n"));
            // Reaching this line means the rule was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const ProfileParseError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("Zeile 4"), std::string::npos) << message;
            EXPECT_NE(message.find(c.named), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(SandboxExecProfileParser, InsistsOnVersionThenAllowDefault)
{
    // Refused, in order: no version line, version 2, allow default not on the second line, no
    // allow default at all, and empty text.
    for (const std::string text : { "(allow default)\n(deny lsopen)\n", "(version 2)\n(allow default)\n",
             "(version 1)\n(deny lsopen)\n(allow default)\n", "(version 1)\n", "" }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse(text), ProfileParseError);
    }
    // The bare header alone yields exactly one rule.
    EXPECT_EQ(parse(kHeader).size(), 1u);
}

// Every profile the renderer produces, for a spread of launchers, is accepted rule for rule.
TEST(SandboxExecProfileParser, AcceptsEveryRenderedProfile)
{
    // The home has existing entries, while some grants below name paths that are absent, such as
    // ~/missing/deep.
    tesmerin::test::TempHome home;
    home.mkdir("Documents");
    home.mkdir("Projects/site");
    home.write("notes.txt", "n");
    home.write(".CFUserTextEncoding", "0:0");
    struct Case {
        tesmerin::SandboxProfile profile;
        std::optional<int> port;
        bool shared;
    };
    const auto denied = tesmerin::NetworkPolicy::denied;
    // The cases cover an empty profile, mixed read, write and blocked sets, a writable home with a
    // port, an absolute write path with an unrestricted network, and names with a quote, a
    // backslash or a line feed.
    const std::vector<Case> cases{
        { {}, std::nullopt, true },
        { { { "~/Documents", "~/notes.txt" }, { "~/Projects/site" }, denied, { "~/.ssh", "~/.gnupg" } }, std::nullopt,
            true },
        { { { "~/Documents" }, { "~" }, denied, { "~/.ssh" } }, 8080, false },
        { { { "~/Projects" }, { "~/Projects/site", "/opt/data" }, tesmerin::NetworkPolicy::unrestricted, {} }, 3128,
            true },
        { { { "~/we\"ird\\name", "~/missing/deep" }, {}, denied, { "~/odd\nline" } }, std::nullopt, true },
    };
    // In the line-feed name the break is followed by "line", not "(", so the count of "\n(" still
    // equals the number of rules.
    for (const auto& c : cases) {
        const QString text = tesmerin::ProfileRenderer().render(c.profile, home.path(), c.port,
            { "/opt/Tesmerin.app", home.path("Library/Application Support/Tesmerin") }, c.shared);
        SCOPED_TRACE(text.toStdString());
        std::vector<ProfileRule> rules;
        // ASSERT ends the test on a throw, so rules is never read while empty.
        ASSERT_NO_THROW(rules = parse(text.toStdString()));
        // Every rendered rule but "(version 1)" starts a line after the first.
        EXPECT_EQ(rules.size(), static_cast<size_t>(text.count(QStringLiteral("\n("))));
        // The last rule must be the remote ip allowance only in the third case, which has a port
        // and a denied network. The fourth case has a port but an unrestricted network.
        EXPECT_EQ(rules.back().filter == Filter::RemoteIp, c.port && c.profile.networkPolicy == denied);
    }
}

} // namespace
