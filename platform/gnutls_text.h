#pragma once

#include <QString>

// Takes a string GnuTLS allocated: its UTF-8 text, and the string freed.
QString take_library_text(char* text);
