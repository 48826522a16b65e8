#pragma once

#include <cstdarg>

#include <QString>

// The log line for one of the library's progress messages (UTF-8): formatted
// into 512 bytes (cut to 511, less a character the cut would split), one
// trailing newline removed, the values of the cookies it shows hidden. Null
// when the message is not logged: trace-level messages, and anything about DTLS.
QString progress_text(int level, const char* format, va_list args);
