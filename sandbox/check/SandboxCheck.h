#ifndef TESMERIN_SANDBOX_CHECK_H
#define TESMERIN_SANDBOX_CHECK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Answers of the two checks besides 0 (the operation would be allowed) and 1 (it would be denied). */
#define TESMERIN_SANDBOX_CHECK_NO_PROCESS (-1) /* the process has ended (or never existed) */
#define TESMERIN_SANDBOX_CHECK_UNKNOWN (-2) /* the process exists but cannot be inspected */
#define TESMERIN_SANDBOX_CHECK_UNSUPPORTED (-3) /* the operation or its arguments are not understood */

/* Whether the process runs confined at all (operation NULL): 1 when it lives in a mount namespace of its own. */
int tesmerin_sandbox_check(int32_t pid, const char* operation);

/* Whether the process may perform `operation` on `path`. Understood: "file-read-data" of an absolute path, which
   the process may read when the path, as the process sees it, is the very folder or file that we see there (same
   device and inode). */
int tesmerin_sandbox_check_path(int32_t pid, const char* operation, const char* path);

#ifdef __cplusplus
}
#endif

#endif
