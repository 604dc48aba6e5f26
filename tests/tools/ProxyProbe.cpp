// Runs inside a sandbox in tests and reports what it can reach:
//   proxy-probe <report file> <server port> <denied host>
// It opens a tunnel through the proxy named by HTTPS_PROXY to 127.0.0.1:<server port> and sends a line through
// it, asks the proxy for <denied host>, and tries 127.0.0.1:<server port> directly. One line per attempt.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{ 5, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendText(int fd, const std::string& text)
{
    [[maybe_unused]] const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// Reads the reply head byte by byte and returns its first line.
std::string statusLine(int fd)
{
    std::string head;
    char byte;
    while (head.size() < 4096 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)
        && ::recv(fd, &byte, 1, 0) == 1) {
        head += byte;
    }
    return head.substr(0, head.find("\r\n"));
}

std::string tunnel(int proxyPort, const std::string& target)
{
    const int fd = connectTo(proxyPort);
    if (fd < 0) {
        return "unreachable";
    }
    sendText(fd, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    std::string result = statusLine(fd);
    if (result.find(" 200 ") != std::string::npos) {
        const std::string message = "ping-through-proxy";
        sendText(fd, message);
        std::string echo(message.size(), '\0');
        size_t got = 0;
        while (got < echo.size()) {
            const ssize_t count = ::recv(fd, echo.data() + got, echo.size() - got, 0);
            if (count <= 0) {
                break;
            }
            got += size_t(count);
        }
        result += " | echo " + echo.substr(0, got);
    }
    ::close(fd);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return 2;
    }
    std::ofstream report(argv[1], std::ios::trunc);
    const char* proxy = std::getenv("HTTPS_PROXY");
    const std::string proxyText = proxy ? proxy : "";
    const int proxyPort = proxyText.empty() ? 0 : std::atoi(proxyText.substr(proxyText.rfind(':') + 1).c_str());
    const std::string server = argv[2];
    report << "allowed " << (proxyPort > 0 ? tunnel(proxyPort, "127.0.0.1:" + server) : "no proxy") << "\n";
    report << "denied " << (proxyPort > 0 ? tunnel(proxyPort, std::string(argv[3]) + ":443") : "no proxy") << "\n";
    const int direct = connectTo(std::atoi(argv[2]));
    report << "direct " << (direct >= 0 ? "connected" : "refused") << "\n";
    return 0;
}
