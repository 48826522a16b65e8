#pragma once

// What the two system halves of the command channel (command_channel_posix.cpp,
// command_channel_windows.cpp) share with its common part.

// Returns -1, with `code` in *error_code when it is not null.
int fail_with_error(int code, int* error_code);

// The system's error code for a channel that is closed: EBADF, or WSAENOTSOCK
// on Windows.
int closed_channel_error();
