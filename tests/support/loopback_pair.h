#pragma once

// A connected pair of loopback TCP sockets, like the VPN library's command
// pair, with Winsock or with POSIX sockets. On Windows, WSAStartup first.

#ifdef _WIN32
#include <winsock2.h>

#include <ws2tcpip.h>
using LoopbackSocket = SOCKET;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using LoopbackSocket = int;
#define INVALID_SOCKET (-1)
#define closesocket close
#endif

inline bool loopback_pair(LoopbackSocket* a, LoopbackSocket* b)
{
    LoopbackSocket listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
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
