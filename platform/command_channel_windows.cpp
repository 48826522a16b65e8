/*
 * Sends command bytes through a Winsock socket and reports failures with WSAGetLastError().
 */
#include <winsock2.h>

#include "platform/command_channel.h"
#include "platform/command_channel_system.h"

int send_command_byte(int channel, char command, int* error_code)
{
    if (send(static_cast<SOCKET>(channel), &command, 1, 0) != 1)
        return fail_with_error(WSAGetLastError(), error_code);
    return 0;
}

int set_command_channel_blocking(int channel, int* error_code)
{
    // FIONBIO takes the wanted non-blocking state, so zero makes the socket block.
    u_long non_blocking = 0;
    if (ioctlsocket(static_cast<SOCKET>(channel), FIONBIO, &non_blocking) != 0)
        return fail_with_error(WSAGetLastError(), error_code);
    return 0;
}

int closed_channel_error()
{
    return WSAENOTSOCK;
}
