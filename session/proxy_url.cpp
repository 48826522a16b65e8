#include "session/proxy_url.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QRegularExpression>
#include <QUrl>

#include "session/openconnect_api.h"

namespace {

QString encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The variable `name` in lower case, else in capitals; `used` is the name found.
QString environment_value(const char* name, QByteArray* used = nullptr)
{
    QByteArray found = name;
    QString value = qEnvironmentVariable(found.constData()).trimmed();
    if (value.isEmpty()) {
        found = found.toUpper();
        value = qEnvironmentVariable(found.constData()).trimmed();
    }
    if (used)
        *used = found;
    return value;
}

// A proxy variable's URL as a proxy; false when it names no proxy the library
// can use (another scheme, or text that is no URL, such as an "@" in a
// password that is not percent-encoded).
bool proxy_from_url(const QString& text, QNetworkProxy& proxy)
{
    const QUrl url(text.contains(QLatin1String("://")) ? text : QLatin1String("http://") + text);
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type;
    if (scheme == QLatin1String("http"))
        type = QNetworkProxy::HttpProxy;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h") ||
             scheme == QLatin1String("socks"))
        type = QNetworkProxy::Socks5Proxy;
    else
        return false;
    if (!url.isValid() || url.host().isEmpty())
        return false;
    proxy = QNetworkProxy(type, url.host(), quint16(qMax(0, url.port(0))), url.userName(), url.password());
    return true;
}

// no_proxy: entries separated by commas or blanks, each a host or a domain
// suffix (with or without a leading dot, optionally with ":port"), an address
// or a subnet ("10.0.0.0/8", "fd00::/8") for a gateway given as an address,
// "*" for all.
bool exempted(const QString& host, const QString& no_proxy)
{
    const QString name = host.toLower();
    const QHostAddress address(name);
    const QStringList entries =
        no_proxy.toLower().split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        if (entry == QLatin1String("*"))
            return true;
        if (!entry.startsWith(QLatin1Char('[')) && entry.count(QLatin1Char(':')) == 1)
            entry.truncate(entry.indexOf(QLatin1Char(':')));
        entry.remove(QLatin1Char('['));
        entry.remove(QLatin1Char(']'));
        if (!address.isNull()) {
            // An address matches itself or its subnet, never as a suffix.
            const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
            if (address == QHostAddress(entry) ||
                (subnet.second >= 0 && entry.contains(QLatin1Char('/')) && address.isInSubnet(subnet)))
                return true;
            continue;
        }
        while (entry.startsWith(QLatin1Char('.')) || entry.startsWith(QLatin1Char('*')))
            entry.remove(0, 1);
        if (!entry.isEmpty() && (name == entry || name.endsWith(QLatin1Char('.') + entry)))
            return true;
    }
    return false;
}

}  // namespace

QString proxy_url(const QNetworkProxy& proxy, bool for_log)
{
    QString url;
    switch (proxy.type()) {
    case QNetworkProxy::Socks5Proxy:
        url = QStringLiteral("socks5://");
        break;
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        url = QStringLiteral("http://");
        break;
    default:
        return QString();
    }
    if (!proxy.user().isEmpty()) {
        url += encoded(proxy.user());
        if (!for_log)
            url += QLatin1Char(':') + encoded(proxy.password());
        url += QLatin1Char('@');
    }
    const QString host = proxy.hostName();
    url += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (proxy.port() != 0)
        url += QLatin1Char(':') + QString::number(proxy.port());
    return url;
}

QNetworkProxy proxy_for_gateway(const QString& gateway, QString& error)
{
    error.clear();
    const QUrl url(gateway.contains(QLatin1String("://")) ? gateway : QStringLiteral("https://") + gateway);
    QByteArray https_name, http_name, all_name;
    const QString https = environment_value("https_proxy", &https_name);
    const QString http = environment_value("http_proxy", &http_name);
    const QString all = environment_value("all_proxy", &all_name);
    if (!https.isEmpty() || !http.isEmpty() || !all.isEmpty()) {
        if (exempted(url.host(), environment_value("no_proxy")))
            return QNetworkProxy(QNetworkProxy::NoProxy);
        const QString& value = !https.isEmpty() ? https : !http.isEmpty() ? http : all;
        const QByteArray& name = !https.isEmpty() ? https_name : !http.isEmpty() ? http_name : all_name;
        QNetworkProxy proxy(QNetworkProxy::NoProxy);
        if (!proxy_from_url(value, proxy))
            error = QCoreApplication::translate(
                        "ProxyUrl", "The proxy in %1 cannot be used: it must be an http:// or socks5:// "
                                    "proxy, with any reserved character in its user name or password "
                                    "percent-encoded")
                        .arg(QString::fromLatin1(name));
        return proxy;
    }
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

int set_library_proxy(struct openconnect_info* handle, const QNetworkProxy& proxy)
{
    const int rc = openconnect_set_http_proxy(handle, proxy_url(proxy).toUtf8().constData());
    if (rc != 0)
        return rc;
    // Basic sends the password readable by the proxy: only for a proxy the
    // user gave credentials for. The others can use the desktop's own login.
    return openconnect_set_proxy_auth(handle, proxy.user().isEmpty() ? "gssapi,ntlm,digest"
                                                                     : "gssapi,ntlm,digest,basic");
}
