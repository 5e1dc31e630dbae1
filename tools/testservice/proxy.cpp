// A CONNECT proxy on 127.0.0.1 for tests: it tunnels to loopback addresses
// only and reads from its clients as fast as they send, as proxies do, so a
// client's own system confirms what the proxy took, not what the service read.
//
//   qdx-testproxy [--port-file F] [--refuse CODE]
//   --refuse   answers every CONNECT with status CODE instead of a tunnel
//
// Prints "port=N" once it listens.

#include "PlainText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a write to a closed peer
// return an error instead of raising SIGPIPE. A zero or negative result stops the loop with false.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies one direction until its end, then passes the end on.
void Relay(int from, int to) {
    // A large buffer lets each recv drain whatever the sender has queued, so the proxy keeps
    // reading as fast as the client sends.
    char buffer[256 * 1024];
    for (;;) {
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0 || !WriteAll(to, buffer, static_cast<size_t>(n))) break;
    }
    ::shutdown(to, SHUT_WR);
    ::shutdown(from, SHUT_RD);
}

// Handles one accepted client and closes it on every path.
void Serve(int client, int refuse) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && ::recv(client, &c, 1, 0) == 1) head += c;
    // "CONNECT 127.0.0.1:PORT HTTP/1.1"
    const size_t space = head.find(' ');
    const size_t colon = head.find(':', space);
    const size_t end = head.find(' ', colon);
    const std::string host =
        space == std::string::npos || colon == std::string::npos ? "" : head.substr(space + 1, colon - space - 1);
    const int port =
        end == std::string::npos ? 0 : plain::ParseInt<int>(head.substr(colon + 1, end - colon - 1)).value_or(0);
    // A non-CONNECT request, a non-loopback host, a bad port or a set --refuse all get an answer
    // and no tunnel. The status is the --refuse code, or 403 when none was given.
    if (head.rfind("CONNECT ", 0) != 0 || (host != "127.0.0.1" && host != "localhost") || port <= 0 || refuse != 0) {
        const std::string answer = "HTTP/1.1 " + plain::Digits(refuse != 0 ? refuse : 403) + " Refused\r\n\r\n";
        WriteAll(client, answer.data(), answer.size());
        ::close(client);
        return;
    }
    const int service = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(service, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const std::string answer = "HTTP/1.1 502 Bad Gateway\r\n\r\n";
        WriteAll(client, answer.data(), answer.size());
        ::close(service);
        ::close(client);
        return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    WriteAll(client, established.data(), established.size());
    // One thread copies client to service while this thread copies service to client. Joining
    // before the closes keeps either relay from using a closed descriptor.
    std::thread up(Relay, client, service);
    Relay(service, client);
    up.join();
    ::close(service);
    ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
    std::string portFile;
    int refuse = 0;
    // Arguments are read in pairs, so a lone trailing argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--port-file") portFile = argv[i + 1];
        else if (a == "--refuse") refuse = plain::ParseInt<int>(argv[i + 1]).value_or(0);
        else {
            std::cerr << "usage: qdx-testproxy [--port-file F] [--refuse CODE]\n";
            return 2;
        }
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port stays 0, so the kernel picks a free port, and getsockname reads it back.
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("qdx-testproxy");
        return 1;
    }
    const int port = ntohs(address.sin_port);
    if (!portFile.empty()) {
        // Writing a temporary file and renaming it means a reader never sees a half-written port
        // file.
        std::ofstream(portFile + ".tmp") << port << "\n";
        std::filesystem::rename(portFile + ".tmp", portFile);
    }
    std::cout << "port=" << port << std::endl;
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Each connection gets its own detached thread, so a slow tunnel never blocks accept.
        std::thread(Serve, client, refuse).detach();
    }
}
