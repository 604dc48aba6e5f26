#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tesmerin {

// One rule of a sandbox profile, in the forms the profile renderer writes.
struct ProfileRule {
    enum class Action { Allow, Deny };
    enum class Filter { None, Subpath, Literal, Regex, GlobalNameRegex, TargetSameSandbox, RemoteIp };

    Action action = Action::Allow;
    // Operation names in the order written, e.g. {"file-read*", "file-write*"}.
    std::vector<std::string> operations;
    Filter filter = Filter::None;
    // The path, regular expression or "localhost:<port>" of the filter; empty without a filter.
    std::string argument;
    // Line on which the rule starts (1-based), for messages.
    int line = 0;

    bool hasOperation(const std::string& name) const;
    bool operator==(const ProfileRule&) const = default;
};

// A profile that cannot be enforced as written; what() is one line naming the offending rule.
class ProfileParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads profile text. Only the rule forms of the renderer are accepted: "(version 1)" first, "(allow default)"
// second, then rules whose action, operation list and filter appear in a fixed table. Strings are double-quoted
// with backslash escapes only for a backslash and a double quote; regular expressions are #"..." literals.
// Anything else is refused, because a rule the executor does not understand is a rule it cannot enforce.
namespace ProfileParser {
std::vector<ProfileRule> parse(const std::string& text);

// The regular expressions the executor knows how to enforce on file and socket paths.
extern const std::vector<std::string> knownPathPatterns;
} // namespace ProfileParser

} // namespace tesmerin
