/*
 * Does the same through Winsock: the socket is described for this very process, and opening that
 * description gives a second descriptor for the same connection. INVALID_SOCKET becomes -1.
 */
#include <winsock2.h>

#include "platform/socket_wakeup.h"

int duplicate_socket(int socket)
{
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(static_cast<SOCKET>(socket), GetCurrentProcessId(), &info) != 0)
        return -1;
    const SOCKET copy =
        WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, WSA_FLAG_OVERLAPPED);
    return copy == INVALID_SOCKET ? -1 : static_cast<int>(copy);
}

void shut_down_reading(int socket)
{
    shutdown(static_cast<SOCKET>(socket), SD_RECEIVE);
}

void close_socket_duplicate(int socket)
{
    closesocket(static_cast<SOCKET>(socket));
}
