// Waking a thread that waits on a socket it owns, through a duplicate held by
// another thread: a reader blocked on a connected socket sees the end of the
// stream once the duplicate is shut for reading, and the owner can still
// send; the duplicate outlives the owner's close of its own number; a socket
// not connected yet takes the shutdown without harm. (Wine 8 wakes no
// select() on a local shutdown, not even of the socket itself, so the Winsock
// backend is not run under Wine.)

#include <cstdio>
#include <thread>

#include "platform/socket_wakeup.h"

#ifdef _WIN32
#include <winsock2.h>

#include <ws2tcpip.h>
using Socket = SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
#define INVALID_SOCKET (-1)
#define closesocket close
#endif

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok)
        ++failures;
}

// A connected pair of loopback TCP sockets.
bool socket_pair(Socket* a, Socket* b)
{
    Socket listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        listen(listener, 1) != 0)
        return false;
    *a = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (*a == INVALID_SOCKET || connect(*a, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    *b = accept(listener, nullptr, nullptr);
    closesocket(listener);
    return *b != INVALID_SOCKET;
}

// Waits (without end) until `s` is readable, then reads; the read's result.
int wait_and_read(Socket s)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    if (select(int(s) + 1, &readable, nullptr, nullptr, nullptr) != 1)
        return -2;
    char byte;
    return int(recv(s, &byte, 1, 0));
}

}  // namespace

int main()
{
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::printf("FAIL: WSAStartup\n");
        return 1;
    }
#endif
    Socket owner = INVALID_SOCKET, peer = INVALID_SOCKET;
    check(socket_pair(&owner, &peer), "a connected pair of sockets");

    const int copy = duplicate_socket(int(owner));
    check(copy != -1 && Socket(copy) != owner, "a duplicate with a number of its own");

    int result = -3;
    std::thread reader([&] { result = wait_and_read(owner); });
    shut_down_reading(copy);
    reader.join();
    check(result == 0, "the blocked reader woke up at the end of the stream");
    char byte = 7, received = 0;
    check(send(owner, &byte, 1, 0) == 1 && recv(peer, &received, 1, 0) == 1 && received == 7,
          "the owner can still send");

    closesocket(owner);
    sockaddr_in address = {};
    socklen_t length = sizeof(address);
    check(getsockname(Socket(copy), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
              address.sin_port != 0,
          "the duplicate still names the socket after the owner's close");
    close_socket_duplicate(copy);
    closesocket(peer);

    Socket fresh = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int fresh_copy = duplicate_socket(int(fresh));
    shut_down_reading(fresh_copy);
    check(fresh_copy != -1, "a socket not connected yet can be duplicated and shut down");
    close_socket_duplicate(fresh_copy);
    closesocket(fresh);

    check(duplicate_socket(-1) == -1, "no duplicate of no socket");

    std::printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
