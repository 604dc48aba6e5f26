#pragma once

#include <QStringList>
#include <QUuid>

#include <optional>

namespace tesmerin {

// The request to start one launcher from the command line ("--run-launcher <launcher id>"), as a Dock starter
// makes it.
struct HeadlessRequest {
    // The option occurs among the arguments.
    bool requested = false;
    // The launcher id that follows the option, when it is a UUID in its standard text form (either case).
    std::optional<QUuid> id;

    // Reads the full argument list (program path first): the first element that is exactly "--run-launcher" and
    // the element after it; later elements and later occurrences are ignored.
    static HeadlessRequest parse(const QStringList& arguments);

    bool operator==(const HeadlessRequest&) const = default;
};

} // namespace tesmerin
