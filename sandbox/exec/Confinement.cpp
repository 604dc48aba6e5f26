/*
 * Applies the executor's restrictions to its own process in a fixed order: no_new_privs first,
 * then the Landlock scopes, then the seccomp filter. The first step that fails stops the rest, and
 * its message is returned. When the kernel's Landlock ABI predates scopes, that step is skipped
 * without error, so such a kernel gets only no_new_privs and seccomp.
 */
#include "Confinement.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tesmerin {

namespace {

// The Landlock interface as the kernel defines it (ABI 6 added the scopes; Debian's headers predate it).
struct LandlockRulesetAttr {
    uint64_t handledAccessFs;
    uint64_t handledAccessNet;
    uint64_t scoped;
};
constexpr long kLandlockCreateRuleset = 444;
constexpr long kLandlockRestrictSelf = 446;
// With this flag, a null attribute and size 0, the create call returns the ABI version instead of
// a ruleset descriptor.
constexpr uint32_t kLandlockCreateRulesetVersion = 1U << 0;
constexpr uint64_t kScopeAbstractUnixSocket = 1U << 0;
constexpr uint64_t kScopeSignal = 1U << 1;
constexpr long kFirstAbiWithScopes = 6;

// Returns the ABI version, or -1 when Landlock is missing or disabled, which always compares below
// kFirstAbiWithScopes.
long landlockAbi()
{
    return ::syscall(kLandlockCreateRuleset, nullptr, 0, kLandlockCreateRulesetVersion);
}

std::string applyScopes()
{
    if (!Confinement::kernelScopesAvailable()) {
        return {};
    }
    // Both access masks are zero, so the ruleset governs no file or network access, only the two
    // scopes.
    LandlockRulesetAttr attr{ 0, 0, kScopeAbstractUnixSocket | kScopeSignal };
    const long fd = ::syscall(kLandlockCreateRuleset, &attr, sizeof attr, 0);
    if (fd < 0) {
        return std::string("Landlock-Regelsatz nicht anlegbar: ") + std::strerror(errno);
    }
    const long result = ::syscall(kLandlockRestrictSelf, fd, 0);
    // errno is saved first because close may overwrite it before the message is built.
    const int error = errno;
    ::close(static_cast<int>(fd));
    if (result != 0) {
        return std::string("Landlock-Einschraenkung fehlgeschlagen: ") + std::strerror(error);
    }
    return {};
}

std::string applySeccomp()
{
    // Every call is allowed by default; only the rules added below refuse anything.
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (ctx == nullptr) {
        return "seccomp-Filter nicht anlegbar";
    }
    int rc = 0;
    // 32-bit programs reach the same ioctl through the compatibility interface; filter it there as well.
    if (seccomp_arch_native() == SCMP_ARCH_X86_64) {
        for (const uint32_t arch : { SCMP_ARCH_X86, SCMP_ARCH_X32 }) {
            const int added = seccomp_arch_add(ctx, arch);
            // -EEXIST only means the architecture is already in the filter and is not treated as a
            // failure.
            if (added != 0 && added != -EEXIST) {
                rc = added;
            }
        }
    }
    // Rules are added only while rc is still 0, so the first failure, whether from an architecture
    // or from a rule, is the one reported.
    for (const unsigned long request : { static_cast<unsigned long>(TIOCSTI), static_cast<unsigned long>(TIOCLINUX) }) {
        if (rc == 0) {
            // Only the low 32 bits of the request argument are compared, because the kernel reads
            // the ioctl request as 32 bits; a value with set upper bits still matches. The call
            // fails with EPERM instead of running.
            rc = seccomp_rule_add(
                ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFULL, request));
        }
    }
    if (rc == 0) {
        rc = seccomp_load(ctx);
    }
    // The context is released whether or not loading worked; a filter that was loaded stays in
    // force.
    seccomp_release(ctx);
    if (rc != 0) {
        // libseccomp returns negative errno values, hence the negation for strerror.
        return std::string("seccomp-Filter nicht ladbar: ") + std::strerror(-rc);
    }
    return {};
}

} // namespace

bool Confinement::kernelScopesAvailable()
{
    return landlockAbi() >= kFirstAbiWithScopes;
}

std::string Confinement::apply()
{
    // This comes first: without CAP_SYS_ADMIN, the kernel allows neither a seccomp filter nor
    // landlock_restrict_self unless no_new_privs is set.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return std::string("no_new_privs nicht setzbar: ") + std::strerror(errno);
    }
    std::string error = applyScopes();
    // seccomp runs only after the scopes succeeded (or were skipped), so at most one error message
    // is returned.
    if (error.empty()) {
        error = applySeccomp();
    }
    return error;
}

} // namespace tesmerin
