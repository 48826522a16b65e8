#include "platform/command_channel.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

int fail(int code, int* error_code)
{
    if (error_code)
        *error_code = code;
    return -1;
}

}  // namespace

#ifdef _WIN32

int send_command_byte(int channel, char command, int* error_code)
{
    if (send(static_cast<SOCKET>(channel), &command, 1, 0) != 1)
        return fail(WSAGetLastError(), error_code);
    return 0;
}

int set_command_channel_blocking(int channel, int* error_code)
{
    u_long non_blocking = 0;
    if (ioctlsocket(static_cast<SOCKET>(channel), FIONBIO, &non_blocking) != 0)
        return fail(WSAGetLastError(), error_code);
    return 0;
}

#else

int send_command_byte(int channel, char command, int* error_code)
{
    ssize_t written;
    do {
        written = write(channel, &command, 1);
    } while (written < 0 && errno == EINTR);
    if (written != 1)
        return fail(written < 0 ? errno : EIO, error_code);
    return 0;
}

int set_command_channel_blocking(int channel, int* error_code)
{
    const int flags = fcntl(channel, F_GETFL);
    if (flags < 0 || fcntl(channel, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return fail(errno, error_code);
    return 0;
}

#endif

CommandChannel::CommandChannel(int descriptor) : descriptor(descriptor) {}

int CommandChannel::send(char command, int* error_code)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (descriptor == -1) {
#ifdef _WIN32
        return fail(WSAENOTSOCK, error_code);
#else
        return fail(EBADF, error_code);
#endif
    }
    return send_command_byte(descriptor, command, error_code);
}

void CommandChannel::close()
{
    std::lock_guard<std::mutex> lock(mutex);
    descriptor = -1;
}
