#pragma once

// The executor tests run this very test program inside the sandbox as a probe: started with "--exec-probe" as
// its first argument it performs one operation, prints "ok ..." or "fail <errno name>" and exits before the
// test main runs.

#include <string>

namespace tesmerin::test {

// Path of the running test program, which is also the probe.
std::string probeProgram();

} // namespace tesmerin::test
