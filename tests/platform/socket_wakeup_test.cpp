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
#include "tests/support/loopback_pair.h"
#include "tests/support/plain_check.h"

using plain_check::check;

namespace {

// Waits (without end) until `s` is readable, then reads; the read's result.
int wait_and_read(LoopbackSocket s)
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
    LoopbackSocket owner = INVALID_SOCKET, peer = INVALID_SOCKET;
    check(loopback_pair(&owner, &peer), "a connected pair of sockets");

    const int copy = duplicate_socket(int(owner));
    check(copy != -1 && LoopbackSocket(copy) != owner, "a duplicate with a number of its own");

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
    check(getsockname(LoopbackSocket(copy), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
              address.sin_port != 0,
          "the duplicate still names the socket after the owner's close");
    close_socket_duplicate(copy);
    closesocket(peer);

    LoopbackSocket fresh = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int fresh_copy = duplicate_socket(int(fresh));
    shut_down_reading(fresh_copy);
    check(fresh_copy != -1, "a socket not connected yet can be duplicated and shut down");
    close_socket_duplicate(fresh_copy);
    closesocket(fresh);

    check(duplicate_socket(-1) == -1, "no duplicate of no socket");

    return plain_check::exit_status();
}
