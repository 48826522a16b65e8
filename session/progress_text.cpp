#include "progress_text.h"

#include <openconnect.h>

#include <cstdio>

QString progress_text(int level, const char* format, va_list args)
{
    if (level == PRG_TRACE)
        return QString();
    char buffer[512];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0)
        return QString();
    QString text = QString::fromUtf8(buffer);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.contains(QLatin1String("DTLS")))
        return QString();
    return text;
}
