#include "session/progress_text.h"

#include <cstdio>

#include <QRegularExpression>
#include <QStringList>

#include "session/openconnect_api.h"

namespace {

// The library prints the gateway's cookies as header lines: "Set-Cookie:
// name=value; attributes" for each response header and, in dumps of a
// request (after "> "), "Cookie: a=1; b=2". Their values are the session
// itself, so each value (not the attributes after a Set-Cookie's first pair)
// becomes "<hidden>".
QString hide_cookie_values(const QString& line)
{
    static const QRegularExpression header(QStringLiteral("^(?:[<>] )?(Set-Cookie|Cookie): *"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = header.match(line);
    if (!match.hasMatch())
        return line;
    const bool set_cookie = match.capturedLength(1) == int(qstrlen("Set-Cookie"));
    QStringList pairs = line.mid(match.capturedEnd()).split(QLatin1Char(';'));
    for (int i = 0; i < (set_cookie ? 1 : pairs.size()); ++i) {
        const int equals = pairs[i].indexOf(QLatin1Char('='));
        if (equals >= 0 && equals + 1 < pairs[i].size())
            pairs[i] = pairs[i].left(equals + 1) + QLatin1String("<hidden>");
    }
    return line.left(match.capturedEnd()) + pairs.join(QLatin1Char(';'));
}

}  // namespace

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
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = hide_cookie_values(line);
    return lines.join(QLatin1Char('\n'));
}
