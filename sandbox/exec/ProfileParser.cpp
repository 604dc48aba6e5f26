/*
 * Parses a sandbox profile written as S-expressions into ProfileRule values, accepting only the
 * forms the renderer writes. Reader turns the text into a tree of Node values, one top-level list
 * at a time, and tracks the line for messages. parse checks each list's shape, readFilter checks
 * its filter, and the rule's action, operation list and filter kind must together equal one entry
 * of kForms. Every deviation throws ProfileParseError through fail, with the line and a one-line
 * excerpt; no rule is skipped. The profile must open with (version 1), and (allow default) must be
 * its first rule.
 */
#include "ProfileParser.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace tesmerin {

bool ProfileRule::hasOperation(const std::string& name) const
{
    // Exact string comparison: a wildcard name such as file-read* matches only that same text, not
    // file-read-data.
    return std::find(operations.begin(), operations.end(), name) != operations.end();
}

// Regex arguments are compared with these as text and never matched against paths. parse accepts a
// Regex filter only when its expression equals one entry exactly, and the first entry only with
// network-outbound.
const std::vector<std::string> ProfileParser::knownPathPatterns{
    R"(^/)",
    R"(^/private/var/run/com\.apple\.launchd\.)",
    R"(^/private/(tmp/(tmux-[0-9]+|uscreens)|var/folders/.*/(\.screen|zellij[^/]*|nvim\.[^/]+|emacs[0-9]+))(/|$))",
};

namespace {

using Action = ProfileRule::Action;
using Filter = ProfileRule::Filter;

struct Form {
    Action action;
    // The operations are joined by single spaces in source order and compared as one string, so
    // file-write* file-read* does not match file-read* file-write*.
    const char* operations;
    Filter filter;
};

// Every combination the renderer writes; nothing else is enforced.
const Form kForms[] = {
    { Action::Allow, "default", Filter::None },
    { Action::Allow, "file-write*", Filter::Subpath },
    { Action::Allow, "file-write*", Filter::Literal },
    { Action::Deny, "file-write*", Filter::Subpath },
    { Action::Deny, "file-write*", Filter::Literal },
    { Action::Allow, "file-read*", Filter::Subpath },
    { Action::Allow, "file-read*", Filter::Literal },
    { Action::Deny, "file-read*", Filter::Subpath },
    { Action::Deny, "file-read*", Filter::Literal },
    { Action::Allow, "file-read* file-write*", Filter::Subpath },
    { Action::Allow, "file-read* file-write*", Filter::Literal },
    { Action::Deny, "file-read* file-write*", Filter::Subpath },
    { Action::Deny, "file-read* file-write*", Filter::Literal },
    { Action::Deny, "file-read* file-write*", Filter::Regex },
    { Action::Allow, "file-read-metadata", Filter::Literal },
    { Action::Allow, "file-read-data", Filter::Literal },
    { Action::Deny, "file-link", Filter::Subpath },
    { Action::Deny, "file-link", Filter::Literal },
    { Action::Deny, "lsopen", Filter::None },
    { Action::Deny, "mach-lookup", Filter::GlobalNameRegex },
    { Action::Deny, "signal", Filter::None },
    { Action::Allow, "signal", Filter::TargetSameSandbox },
    { Action::Deny, "network-outbound", Filter::None },
    { Action::Deny, "network-outbound", Filter::Regex },
    { Action::Allow, "network-outbound", Filter::Literal },
    { Action::Allow, "network-outbound", Filter::Subpath },
    { Action::Allow, "network-outbound", Filter::RemoteIp },
    { Action::Deny, "network-bind", Filter::None },
    { Action::Deny, "network-inbound", Filter::None },
};

// A List holds children; Atom, String and Regex hold text, with escapes already removed from a
// String and a Regex kept exactly as written.
struct Node {
    enum class Kind { List, Atom, String, Regex } kind = Kind::Atom;
    std::string text;
    std::vector<Node> children;
};

// Turns line breaks into visible escapes so a rule spanning lines fits a one-line message: (allow,
// newline, default) becomes (allow\n default).
std::string oneLine(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Always throws, so callers may treat any code after it as unreachable.
[[noreturn]] void fail(int line, const std::string& what, const std::string& rule)
{
    throw ProfileParseError(
        "Profilregel in Zeile " + std::to_string(line) + " wird nicht unterstuetzt (" + what + "): " + oneLine(rule));
}

class Reader {
public:
    // Only a reference is kept, so the text must outlive the Reader.
    explicit Reader(const std::string& text)
        : m_text(text)
    {
    }

    // Whitespace is skipped first, so trailing blank lines end parsing instead of starting another
    // rule. There is no comment syntax: a line starting with ';' fails as a rule without a
    // parenthesis.
    bool atEnd()
    {
        skipSpace();
        return m_pos >= m_text.size();
    }

    int line() const { return m_line; }
    size_t position() const { return m_pos; }

    // Reads one top-level list; `start` receives its first character's offset.
    Node readTopLevel(int& startLine, size_t& start)
    {
        skipSpace();
        startLine = m_line;
        start = m_pos;
        // m_text[m_pos] is read without a bounds check; parse calls this only after atEnd returned
        // false, so a character is there.
        if (m_text[m_pos] != '(') {
            fail(m_line, "Regel beginnt nicht mit einer Klammer", restOfLine());
        }
        return readNode(startLine, start);
    }

    // end is exclusive; parse passes the position just after the rule's closing parenthesis.
    std::string excerpt(size_t start, size_t end) const { return m_text.substr(start, end - start); }

private:
    void skipSpace()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            if (m_text[m_pos] == '\n') {
                ++m_line;
            }
            ++m_pos;
        }
    }

    // Used before any rule has begun, so the message shows the offending line from the current
    // position.
    std::string restOfLine() const
    {
        const size_t end = m_text.find('\n', m_pos);
        return m_text.substr(m_pos, end == std::string::npos ? std::string::npos : end - m_pos);
    }

    // From the rule's first character to the end of the line the reader has reached. For example,
    // an unclosed rule runs to the end of the text, because find returns npos there.
    std::string ruleSoFar(size_t start) const
    {
        const size_t end = m_text.find('\n', m_pos);
        return m_text.substr(start, (end == std::string::npos ? m_text.size() : end) - start);
    }

    // Recursive descent; nested nodes report errors under the top-level rule's startLine and
    // start, so each message names the line where the rule began.
    Node readNode(int startLine, size_t start)
    {
        skipSpace();
        if (m_pos >= m_text.size()) {
            fail(startLine, "unerwartetes Ende", ruleSoFar(start));
        }
        const char c = m_text[m_pos];
        Node node;
        if (c == '(') {
            node.kind = Node::Kind::List;
            ++m_pos;
            for (;;) {
                skipSpace();
                if (m_pos >= m_text.size()) {
                    fail(startLine, "fehlende schliessende Klammer", ruleSoFar(start));
                }
                if (m_text[m_pos] == ')') {
                    ++m_pos;
                    return node;
                }
                node.children.push_back(readNode(startLine, start));
            }
        }
        // A ')' can only be read here when it has no open list to close; inside a list the loop
        // above consumes it.
        if (c == ')') {
            fail(startLine, "ueberzaehlige Klammer", ruleSoFar(start));
        }
        if (c == '"') {
            node.kind = Node::Kind::String;
            node.text = readQuoted(startLine, start);
            return node;
        }
        // '#' only ever starts the #"..." form; a bare # fails here.
        if (c == '#') {
            if (m_pos + 1 >= m_text.size() || m_text[m_pos + 1] != '"') {
                fail(startLine, "ungueltiger regulaerer Ausdruck", ruleSoFar(start));
            }
            ++m_pos;
            node.kind = Node::Kind::Regex;
            node.text = readRaw(startLine, start);
            return node;
        }
        // An atom runs until whitespace or a parenthesis. It is never empty, because the first
        // character is none of those.
        node.kind = Node::Kind::Atom;
        while (m_pos < m_text.size()) {
            const char a = m_text[m_pos];
            if (std::isspace(static_cast<unsigned char>(a)) || a == '(' || a == ')') {
                break;
            }
            // For example, file-read#x or allow"x" fails here instead of becoming one atom or
            // being split into two nodes.
            if (a == '"' || a == '#' || a == ';' || a == '\\') {
                fail(startLine, "ungueltiges Zeichen", ruleSoFar(start));
            }
            node.text += a;
            ++m_pos;
        }
        return node;
    }

    // A string in which only \\ and \" are escapes; any other backslash is malformed quoting.
    std::string readQuoted(int startLine, size_t start)
    {
        // Skips the opening quote.
        ++m_pos;
        std::string out;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') {
                return out;
            }
            // Newlines inside strings are counted so that later rules still report the right line.
            if (c == '\n') {
                ++m_line;
            }
            // The source text "a\\b" yields a\b and "a\"b" yields a"b, while "a\nb" with a
            // backslash before n fails.
            if (c == '\\') {
                if (m_pos >= m_text.size() || (m_text[m_pos] != '\\' && m_text[m_pos] != '"')) {
                    fail(startLine, "ungueltige Maskierung in Zeichenkette", ruleSoFar(start));
                }
                out += m_text[m_pos++];
                continue;
            }
            out += c;
        }
        // Reached only when the text ends inside the string.
        fail(startLine, "Zeichenkette ohne Ende", ruleSoFar(start));
    }

    // A #"..." literal: its backslashes belong to the expression, it ends at the next double quote.
    std::string readRaw(int startLine, size_t start)
    {
        // m_pos was on the quote after '#', so this skips it; a regex can never contain a double
        // quote, since the first one ends it.
        ++m_pos;
        const size_t end = m_text.find('"', m_pos);
        if (end == std::string::npos) {
            fail(startLine, "regulaerer Ausdruck ohne Ende", ruleSoFar(start));
        }
        std::string out = m_text.substr(m_pos, end - m_pos);
        // Newlines here would not be counted in m_line, so refusing them also keeps later line
        // numbers right.
        if (out.find('\n') != std::string::npos) {
            fail(startLine, "regulaerer Ausdruck ueber mehrere Zeilen", ruleSoFar(start));
        }
        m_pos = end + 1;
        return out;
    }

    // m_line counts from 1 and rises only in skipSpace and readQuoted.
    const std::string& m_text;
    size_t m_pos = 0;
    int m_line = 1;
};

bool isAtom(const Node& node, const char* text)
{
    return node.kind == Node::Kind::Atom && node.text == text;
}

// Decimal 1 to 65535, no leading zero, at most five digits. Length and digits are checked before
// stoi, so it cannot throw or overflow: 8080 passes, while 08080, 70000 and 80a fail.
bool validPort(const std::string& digits)
{
    if (digits.empty() || digits.size() > 5 || digits[0] == '0') {
        return false;
    }
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const int port = std::stoi(digits);
    return port >= 1 && port <= 65535;
}

// Reads the filter list of a rule into `rule`; calls fail() for anything not in the renderer's vocabulary.
void readFilter(const Node& node, ProfileRule& rule, const std::string& excerpt)
{
    const auto& c = node.children;
    // bad always throws, so each check below can rely on the ones before it, for example c[1]
    // existing after a size test.
    const auto bad = [&](const char* what) { fail(rule.line, what, excerpt); };
    if (c.empty() || c[0].kind != Node::Kind::Atom) {
        bad("ungueltiger Filter");
    }
    const std::string& name = c[0].text;
    if (name == "subpath" || name == "literal") {
        if (c.size() != 2 || c[1].kind != Node::Kind::String) {
            bad("Pfadfilter erwartet genau eine Zeichenkette");
        }
        // A relative path or an empty string is refused for both subpath and literal.
        if (c[1].text.empty() || c[1].text[0] != '/') {
            bad("Pfad ist nicht absolut");
        }
        rule.filter = name == "subpath" ? Filter::Subpath : Filter::Literal;
        rule.argument = c[1].text;
    } else if (name == "regex" || name == "global-name-regex") {
        if (c.size() != 2 || c[1].kind != Node::Kind::Regex) {
            bad("Filter erwartet genau einen regulaeren Ausdruck");
        }
        // The expression is compiled only to prove that it is valid ECMAScript; the object is then
        // discarded.
        try {
            std::regex check(c[1].text, std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            bad("ungueltiger regulaerer Ausdruck");
        }
        rule.filter = name == "regex" ? Filter::Regex : Filter::GlobalNameRegex;
        rule.argument = c[1].text;
    } else if (name == "target") {
        if (c.size() != 2 || !isAtom(c[1], "same-sandbox")) {
            bad("unbekanntes Signalziel");
        }
        rule.filter = Filter::TargetSameSandbox;
    } else if (name == "remote") {
        // Only the form (remote ip "localhost:PORT") passes: three children, the atom ip and a
        // string.
        if (c.size() != 3 || !isAtom(c[1], "ip") || c[2].kind != Node::Kind::String) {
            bad("ungueltiges Netzwerkziel");
        }
        const std::string& target = c[2].text;
        const std::string prefix = "localhost:";
        if (target.rfind(prefix, 0) != 0 || !validPort(target.substr(prefix.size()))) {
            bad("nur localhost mit einem Port ist als Netzwerkziel moeglich");
        }
        rule.filter = Filter::RemoteIp;
        rule.argument = target;
    } else {
        bad("unbekannter Filter");
    }
}

// Joins with single spaces, so ["file-read*", "file-write*"] gives the text used in kForms.
std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const auto& w : words) {
        out += out.empty() ? w : " " + w;
    }
    return out;
}

} // namespace

std::vector<ProfileRule> ProfileParser::parse(const std::string& text)
{
    std::vector<ProfileRule> rules;
    Reader reader(text);
    bool sawVersion = false;
    bool sawDefault = false;
    while (!reader.atEnd()) {
        int line = 0;
        size_t start = 0;
        const Node node = reader.readTopLevel(line, start);
        // The rule's exact source, from its '(' to just past its ')', used in every message about
        // this rule.
        const std::string excerpt = reader.excerpt(start, reader.position());
        const auto& c = node.children;
        if (c.empty() || c[0].kind != Node::Kind::Atom) {
            fail(line, "leere oder ungueltige Regel", excerpt);
        }
        if (c[0].text == "version") {
            // (version 1) is accepted once and before any rule, with exactly the atom 1; (version
            // "1") or (version 2) fails.
            if (sawVersion || !rules.empty() || c.size() != 2 || !isAtom(c[1], "1")) {
                fail(line, "nur (version 1) am Anfang ist moeglich", excerpt);
            }
            sawVersion = true;
            continue;
        }
        if (!sawVersion) {
            fail(line, "das Profil beginnt nicht mit (version 1)", excerpt);
        }
        ProfileRule rule;
        rule.line = line;
        if (c[0].text == "allow") {
            rule.action = Action::Allow;
        } else if (c[0].text == "deny") {
            rule.action = Action::Deny;
        } else {
            fail(line, "unbekannte Aktion", excerpt);
        }
        // Operations are the leading atoms. The first non-atom must be the only filter and the
        // last element, as in (allow file-read* (subpath "/x")).
        size_t i = 1;
        for (; i < c.size() && c[i].kind == Node::Kind::Atom; ++i) {
            rule.operations.push_back(c[i].text);
        }
        if (rule.operations.empty()) {
            fail(line, "Regel ohne Operation", excerpt);
        }
        if (i < c.size()) {
            if (c[i].kind != Node::Kind::List || i + 1 != c.size()) {
                fail(line, "ungueltiger Filter", excerpt);
            }
            readFilter(c[i], rule, excerpt);
        }
        const std::string ops = joined(rule.operations);
        // A rule passes only when action, joined operations and filter kind together equal one
        // kForms entry; (deny file-read-data (literal "/x")) fails because only Allow is listed
        // for it.
        const bool known = std::any_of(std::begin(kForms), std::end(kForms),
            [&](const Form& f) { return f.action == rule.action && ops == f.operations && f.filter == rule.filter; });
        if (!known) {
            fail(line, "unbekannte Operation oder unbekannter Filter", excerpt);
        }
        // The argument is compared with the known patterns as text, so an expression with the same
        // meaning but different spelling fails.
        if (rule.filter == Filter::Regex
            && std::find(knownPathPatterns.begin(), knownPathPatterns.end(), rule.argument)
                == knownPathPatterns.end()) {
            fail(line, "unbekannter regulaerer Ausdruck fuer Pfade", excerpt);
        }
        // "^/" names every socket path; as a file rule it would hide the whole system.
        if (rule.filter == Filter::Regex && rule.argument == knownPathPatterns.front()
            && !rule.hasOperation("network-outbound")) {
            fail(line, "regulaerer Ausdruck nur fuer Sockets moeglich", excerpt);
        }
        const bool isDefault = ops == "default";
        // The first rule must be default and no later one may be: (deny signal) first fails
        // because rules is still empty, and a default after it fails because rules is not.
        if (isDefault != rules.empty() || (isDefault && sawDefault)) {
            fail(line, "(allow default) muss als zweite Regel stehen", excerpt);
        }
        sawDefault = sawDefault || isDefault;
        rules.push_back(std::move(rule));
    }
    // Reached for an empty text and for a profile holding only (version 1).
    if (!sawDefault) {
        throw ProfileParseError("Das Profil enthaelt keine Regel (allow default)");
    }
    return rules;
}

} // namespace tesmerin
