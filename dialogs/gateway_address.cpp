/*
 * Cuts a typed gateway into an optional scheme, an authority and a path, checks the parts and
 * joins them again in stored form. normalize_gateway splits at the first slash, and
 * normalize_authority rewrites the host in place, leaning on the host name and port checks. The
 * output is filled only after both authority and path have passed.
 */
#include "dialogs/gateway_address.h"

#include <QHostAddress>
#include <QUrl>

namespace {

const QLatin1String https_prefix("https://");

bool is_host_character(QChar c)
{
    // Spelled out as ASCII ranges, since QChar's own letter test would accept letters of other
    // scripts too.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
}

bool is_ascii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Dot-separated labels of letters, digits, '-' and '_', as DNS names (and
// dotted IPv4 addresses) are written; a final dot is allowed.
bool is_host_name(QString name)
{
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    // Only one final dot was dropped: "." is empty by now and fails here, while "host.." still
    // fails below on its empty label.
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (const QString& label : name.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return false;
        for (QChar c : label) {
            if (!is_host_character(c))
                return false;
        }
    }
    return true;
}

bool is_port(const QString& text)
{
    // Five digits at most keep toInt() from overflowing: "99999" converts and then fails the range
    // check.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

// The host and optional port, "host[:port]" or "[ipv6][:port]", in the form
// the library looks up: a name in another script in its ASCII (punycode) form.
bool normalize_authority(QString& authority)
{
    QString host = authority;
    QString port;
    bool has_port = false;
    if (authority.startsWith(QLatin1Char('['))) {
        const int close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        // For "[::1]:443" the bracket closes at index 4, so the host is "::1" and the rest is
        // ":443".
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return false;
            has_port = true;
            port = after.mid(1);
        }
        QHostAddress address;
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else {
        // An IPv6 address without brackets fails: "::1" splits into host ":" and port "1", and ':'
        // is no host character.
        const int colon = authority.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            // Kept apart from the port text, so that "host:" is refused for its empty port instead
            // of passing as a host without one.
            has_port = true;
            host = authority.left(colon);
            port = authority.mid(colon + 1);
        }
        // toAce() gives an empty result for a name it cannot convert, which the host name check
        // then refuses.
        if (!is_ascii(host))
            host = QString::fromLatin1(QUrl::toAce(host));
        if (!is_host_name(host))
            return false;
        authority = has_port ? host + QLatin1Char(':') + port : host;
    }
    return !has_port || is_port(port);
}

// Printable ASCII without spaces: the path goes into the request line as it is.
bool is_path(const QString& path)
{
    for (QChar c : path) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    return true;
}

}  // namespace

bool normalize_gateway(const QString& typed, QString& gateway)
{
    gateway.clear();
    QString rest = typed.trimmed();
    QString scheme;
    if (rest.startsWith(https_prefix, Qt::CaseInsensitive)) {
        scheme = https_prefix;
        rest = rest.mid(https_prefix.size());
    }
    const int slash = rest.indexOf(QLatin1Char('/'));
    QString authority = slash < 0 ? rest : rest.left(slash);
    const QString path = slash < 0 ? QString() : rest.mid(slash);
    if (!normalize_authority(authority) || !is_path(path))
        return false;
    gateway = scheme + authority + path;
    return true;
}
