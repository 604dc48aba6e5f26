#include "app/flow/CommandLineStart.h"

#include "core/util/Uuid.h"

namespace tesmerin {

namespace {

const QString kOption = QStringLiteral("--run-launcher");

} // namespace

HeadlessRequest HeadlessRequest::parse(const QStringList& arguments)
{
    const qsizetype option = arguments.indexOf(kOption);
    if (option < 0) {
        return {};
    }
    if (option + 1 >= arguments.size()) {
        return { true, std::nullopt };
    }
    return { true, Uuid::parse(arguments.at(option + 1)) };
}

} // namespace tesmerin
