/*
 * Tests check how ProcessMonitor turns per-process read-access answers from an injected checker
 * into an AppProtectionState, and how that state converts to and from text. The checker gets each
 * pid in order, with the monitor's path unchanged. Vanished pids are skipped. The walk stops at
 * the first process that is allowed or cannot be inspected, giving runningUnprotected; if every
 * remaining process is denied the result is runningProtected, and with none remaining it is
 * notRunning.
 */
#include "core/sandbox/ProcessMonitor.h"
#include "core/sandbox/AppProtectionState.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using tesmerin::AppProtectionState;
using tesmerin::ProcessMonitor;
using Access = tesmerin::SandboxChecker::ReadAccess;
namespace AppProtectionStates = tesmerin::AppProtectionStates;

TEST(ProcessMonitorTest, StateFromPerProcessAnswers)
{
    const struct {
        const char* name;
        std::vector<pid_t> pids;
        AppProtectionState expected;
        std::vector<pid_t> checked;
    } cases[] = {
        { "no pids", {}, AppProtectionState::notRunning, {} },
        { "one denied", { 10 }, AppProtectionState::runningProtected, { 10 } },
        { "all denied", { 10, 11, 12 }, AppProtectionState::runningProtected, { 10, 11, 12 } },
        { "protected then not", { 10, 20 }, AppProtectionState::runningUnprotected, { 10, 20 } },
        { "walk stops at the first allowed", { 20, 10, 21 }, AppProtectionState::runningUnprotected, { 20 } },
        { "undetermined is not protected", { 30 }, AppProtectionState::runningUnprotected, { 30 } },
        { "undetermined after denied", { 10, 30, 11 }, AppProtectionState::runningUnprotected, { 10, 30 } },
        { "vanished only", { 40 }, AppProtectionState::notRunning, { 40 } },
        { "vanished is skipped", { 40, 10, 41 }, AppProtectionState::runningProtected, { 40, 10, 41 } },
        { "vanished then allowed", { 40, 20 }, AppProtectionState::runningUnprotected, { 40, 20 } },
    };
    // 1x: denied, 2x: allowed, 3x: cannot be inspected, 4x: gone.
    const auto answer = [](pid_t pid) {
        // Worked example: pid 21 gives 21 / 10 = 2, so it is allowed; pid 40 gives 4 and falls to
        // the default, a vanished process.
        switch (pid / 10) {
        case 1:
            return Access::denied;
        case 2:
            return Access::allowed;
        case 3:
            return Access::unknown;
        default:
            return Access::noProcess;
        }
    };
    for (const auto& c : cases) {
        std::vector<pid_t> checked;
        QStringList paths;
        // The tilde path must reach the checker as written, without expansion or trailing-slash
        // trimming.
        const ProcessMonitor monitor("~/not/expanded/", [&](pid_t pid, const QString& path) {
            checked.push_back(pid);
            paths << path;
            return answer(pid);
        });
        EXPECT_EQ(monitor.state(c.pids), c.expected) << c.name;
        EXPECT_EQ(checked, c.checked) << c.name;
        for (const QString& path : paths) {
            EXPECT_EQ(path, "~/not/expanded/") << c.name;
        }
    }
}

// toString and fromString must invert each other for all three states.
TEST(ProcessMonitorTest, ProtectionStateStrings)
{
    const struct {
        AppProtectionState state;
        QString text;
    } cases[] = {
        { AppProtectionState::notRunning, "notRunning" },
        { AppProtectionState::runningProtected, "runningProtected" },
        { AppProtectionState::runningUnprotected, "runningUnprotected" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppProtectionStates::toString(c.state), c.text);
        EXPECT_EQ(AppProtectionStates::fromString(c.text), c.state);
    }
    // fromString accepts only exact spellings; a different case, a partial name, a trailing blank
    // or an empty string all give nullopt.
    for (const QString text : { "", "RunningProtected", "running", "notRunning " }) {
        EXPECT_EQ(AppProtectionStates::fromString(text), std::nullopt) << text.toStdString();
    }
}
