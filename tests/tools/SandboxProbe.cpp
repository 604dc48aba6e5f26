// A small program that tests place inside a fixture application bundle. It tries to read the file named by
// PROBE_SECRET_FILE and to write the file named by PROBE_REPORT_FILE, writes what it found into that report
// ("read=allowed|denied" and "write=ok"), and then waits until it is signalled.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main()
{
    const char* secret = std::getenv("PROBE_SECRET_FILE");
    const char* report = std::getenv("PROBE_REPORT_FILE");
    std::string text = "read=";
    const int fd = secret != nullptr ? ::open(secret, O_RDONLY | O_CLOEXEC) : -1;
    char byte = 0;
    text += fd >= 0 && ::read(fd, &byte, 1) >= 0 ? "allowed" : "denied";
    if (fd >= 0) {
        ::close(fd);
    }
    text += "\nwrite=ok\n";
    if (report != nullptr) {
        const std::string partial = std::string(report) + ".part";
        if (std::FILE* out = std::fopen(partial.c_str(), "w")) {
            std::fputs(text.c_str(), out);
            std::fclose(out);
            std::rename(partial.c_str(), report);
        }
    }
    for (;;) {
        ::pause();
    }
}
