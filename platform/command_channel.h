#pragma once

// The VPN library's command channel: the program steers a running session by
// writing single command bytes into it. On Windows it is a socket, elsewhere
// the write end of a pipe; callers hold it as an int, -1 meaning none.

#include <mutex>

// Writes one command byte. Returns 0, or -1 with the system's error code
// (errno, or WSAGetLastError() on Windows) in *error_code when it is not null.
int send_command_byte(int channel, char command, int* error_code);

// Puts the channel into blocking mode. Returns 0, or -1 with the system's
// error code in *error_code when it is not null.
int set_command_channel_blocking(int channel, int* error_code);

// A session's command channel as the steering side holds it: the session's
// owner closes it (close()) before the descriptor is freed, and from then on
// send() writes nothing. Checking and sending, and closing, are exclusive, so
// no byte ever reaches a freed descriptor or a file that got its number.
// Shared between the GUI thread and the session's worker.
class CommandChannel {
public:
    explicit CommandChannel(int descriptor);
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // As send_command_byte(); a closed channel fails with the error of a bad
    // descriptor (EBADF, or WSAENOTSOCK on Windows).
    int send(char command, int* error_code);
    void close();

private:
    std::mutex mutex_;
    int descriptor_;  // -1 once closed
};
