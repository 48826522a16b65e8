#include "progress_text.h"

#include "openconnect_api.h"

#include <cstdio>

QString progress_text(int level, const char* format, va_list args)
{
    if (level == PRG_TRACE)
        return QString();
    char buffer[512];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0)
        return QString();
    // The library's texts are UTF-8: a cut message must not end in half a character.
    int size = qMin(written, int(sizeof buffer) - 1);
    if (written >= int(sizeof buffer)) {
        int start = size;
        while (start > 0 && (uchar(buffer[start - 1]) & 0xc0) == 0x80)
            --start;
        if (start > 0 && uchar(buffer[start - 1]) >= 0xc0) {
            const uchar lead = uchar(buffer[start - 1]);
            const int length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
            if (size - (start - 1) < length)
                size = start - 1;
        }
    }
    QString text = QString::fromUtf8(buffer, size);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.contains(QLatin1String("DTLS")))
        return QString();
    return text;
}
