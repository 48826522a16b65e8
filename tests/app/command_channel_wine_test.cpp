// The Winsock backend of the command channel, cross-built with mingw-w64 and
// run under Wine: a byte sent on a connected socket arrives, a socket made
// non-blocking is put back into blocking mode, and failures report the
// Winsock error code.

#include <cstdio>

#include <winsock2.h>

#include "platform/command_channel.h"

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    } else {
        std::printf("ok: %s\n", what);
    }
}

// A connected pair of loopback TCP sockets, like the library's command pair.
bool socket_pair(SOCKET* a, SOCKET* b)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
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

}  // namespace

int main()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::printf("FAIL: WSAStartup\n");
        return 1;
    }

    SOCKET sender = INVALID_SOCKET;
    SOCKET receiver = INVALID_SOCKET;
    if (!socket_pair(&sender, &receiver)) {
        std::printf("FAIL: loopback socket pair (error %d)\n", WSAGetLastError());
        return 1;
    }

    u_long non_blocking = 1;
    ioctlsocket(sender, FIONBIO, &non_blocking);
    int error = -1;
    check(set_command_channel_blocking(static_cast<int>(sender), &error) == 0, "made blocking");

    check(send_command_byte(static_cast<int>(sender), 'x', &error) == 0, "cancel byte sent");
    char byte = 0;
    check(recv(receiver, &byte, 1, 0) == 1 && byte == 'x', "cancel byte received");

    // The channel object: sends go through until its owner closes it, and
    // none after, whatever the socket.
    CommandChannel channel(static_cast<int>(sender));
    check(channel.send('s', &error) == 0, "statistics byte sent through the channel");
    check(recv(receiver, &byte, 1, 0) == 1 && byte == 's', "statistics byte received");
    channel.close();
    error = 0;
    check(channel.send('x', &error) == -1 && error == WSAENOTSOCK, "a closed channel sends nothing");

    closesocket(receiver);
    closesocket(sender);
    error = 0;
    check(send_command_byte(static_cast<int>(sender), 's', &error) == -1, "send on a closed socket fails");
    check(error == WSAENOTSOCK, "error code is WSAENOTSOCK");
    error = 0;
    check(set_command_channel_blocking(static_cast<int>(sender), &error) == -1 && error == WSAENOTSOCK,
          "blocking mode on a closed socket fails with WSAENOTSOCK");

    WSACleanup();
    return failures == 0 ? 0 : 1;
}
