#pragma once

// The VPN library's command channel: the program steers a running session by
// writing single command bytes into it. On Windows it is a socket, elsewhere
// the write end of a pipe; callers hold it as an int, -1 meaning none.

// Writes one command byte. Returns 0, or -1 with the system's error code
// (errno, or WSAGetLastError() on Windows) in *error_code when it is not null.
int send_command_byte(int channel, char command, int* error_code);

// Puts the channel into blocking mode. Returns 0, or -1 with the system's
// error code in *error_code when it is not null.
int set_command_channel_blocking(int channel, int* error_code);
