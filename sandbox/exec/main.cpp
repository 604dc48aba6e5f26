// The Linux sandbox executor: sandbox-exec -f <profile> <program> [arguments...]
#include "SandboxExecutor.h"

#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return tesmerin::SandboxExecutor().run(arguments, environment);
}
