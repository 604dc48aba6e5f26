#pragma once

#include "app/platform/PlatformUi.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace tesmerin::test {

// Answers panels and alerts as scripted and records every question asked, in order.
class FakePlatformUi : public PlatformUi {
public:
    struct Call {
        QString operation;
        QString argument;
        bool operator==(const Call&) const = default;
    };

    std::vector<Call> calls;
    // Answers for the confirmations, taken from the front; when empty, `defaultAnswer` is given.
    std::deque<bool> answers;
    bool defaultAnswer = false;
    // Results of chooseApp and chooseFolder, taken from the front; when empty, the panel counts as cancelled.
    std::deque<std::optional<QString>> chosenApps;
    std::deque<std::optional<QString>> chosenFolders;
    QSet<QString> runningBundleIdentifiers;

    std::optional<QString> chooseApp() override
    {
        calls.push_back({ QStringLiteral("chooseApp"), QString() });
        return takeFront(chosenApps);
    }

    // Records the folder the panel would open at.
    std::optional<QString> chooseFolder(const QString&, const QString&, const QString& startDirectory) override
    {
        calls.push_back({ QStringLiteral("chooseFolder"), startDirectory });
        return takeFront(chosenFolders);
    }

    bool isRunning(const std::optional<QString>& bundleIdentifier) override
    {
        calls.push_back({ QStringLiteral("isRunning"), bundleIdentifier.value_or(QString()) });
        return bundleIdentifier && runningBundleIdentifiers.contains(*bundleIdentifier);
    }

    void showError(const QString& message) override { calls.push_back({ QStringLiteral("showError"), message }); }

    bool confirmUnprotectedStart(const QString& appName) override
    {
        return confirm(QStringLiteral("confirmUnprotectedStart"), appName);
    }

    bool confirmForceQuit(const QString& appName) override
    {
        return confirm(QStringLiteral("confirmForceQuit"), appName);
    }

    bool confirmProtectedRestart(const QString& appName) override
    {
        return confirm(QStringLiteral("confirmProtectedRestart"), appName);
    }

    // The arguments of every call of one operation, in order.
    QStringList argumentsOf(const QString& operation) const
    {
        QStringList found;
        for (const Call& call : calls) {
            if (call.operation == operation) {
                found << call.argument;
            }
        }
        return found;
    }

private:
    static std::optional<QString> takeFront(std::deque<std::optional<QString>>& answers)
    {
        if (answers.empty()) {
            return std::nullopt;
        }
        std::optional<QString> chosen = answers.front();
        answers.pop_front();
        return chosen;
    }

    bool confirm(const QString& operation, const QString& appName)
    {
        calls.push_back({ operation, appName });
        if (answers.empty()) {
            return defaultAnswer;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace tesmerin::test
