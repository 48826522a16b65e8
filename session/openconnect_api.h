#pragma once

// libopenconnect's API, for every file that calls it. On Windows the library's
// header uses SOCKET without declaring it, so Winsock 2 (and with it
// windows.h) comes first; windows.h's MessageBox macro would rename the
// program's own MessageBox class in the files that include this one.
#ifdef _WIN32
#include <winsock2.h>
#undef MessageBox
#endif
#include <openconnect.h>
