// The Winsock backend of the command channel, cross-built with mingw-w64 and
// run under Wine: a byte sent on a connected socket arrives, a socket made
// non-blocking is put back into blocking mode, and failures report the
// Winsock error code.

#include <cstdio>

#include <winsock2.h>

#include "platform/command_channel.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/plain_check.h"

using plain_check::check;

int main()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::printf("FAIL: WSAStartup\n");
        return 1;
    }

    LoopbackSocket sender = INVALID_SOCKET;
    LoopbackSocket receiver = INVALID_SOCKET;
    if (!loopback_pair(&sender, &receiver)) {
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
    return plain_check::exit_status();
}
