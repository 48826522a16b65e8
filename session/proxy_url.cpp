#include "proxy_url.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QRegularExpression>
#include <QUrl>
#include <openconnect.h>

namespace {

QString encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString environment_value(const char* name)
{
    QString value = qEnvironmentVariable(name).trimmed();
    if (value.isEmpty())
        value = qEnvironmentVariable(QByteArray(name).toUpper().constData()).trimmed();
    return value;
}

// A proxy variable's URL; NoProxy for an empty or unusable one.
QNetworkProxy proxy_from_url(const QString& text)
{
    if (text.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QUrl url(text.contains(QLatin1String("://")) ? text : QLatin1String("http://") + text);
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type;
    if (scheme == QLatin1String("http"))
        type = QNetworkProxy::HttpProxy;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")
             || scheme == QLatin1String("socks"))
        type = QNetworkProxy::Socks5Proxy;
    else
        return QNetworkProxy(QNetworkProxy::NoProxy);
    if (!url.isValid() || url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(type, url.host(), quint16(qMax(0, url.port(0))), url.userName(), url.password());
}

// no_proxy: entries separated by commas or blanks, each a host or a domain
// suffix (with or without a leading dot, optionally with ":port"), "*" for all.
bool exempted(const QString& host, const QString& no_proxy)
{
    const QString name = host.toLower();
    const QStringList entries = no_proxy.toLower().split(QRegularExpression(QStringLiteral("[,\\s]+")),
                                                         Qt::SkipEmptyParts);
    for (QString entry : entries) {
        if (entry == QLatin1String("*"))
            return true;
        if (!entry.startsWith(QLatin1Char('[')) && entry.count(QLatin1Char(':')) == 1)
            entry.truncate(entry.indexOf(QLatin1Char(':')));
        entry.remove(QLatin1Char('['));
        entry.remove(QLatin1Char(']'));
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

QNetworkProxy proxy_for_gateway(const QString& gateway)
{
    const QUrl url(gateway.contains(QLatin1String("://")) ? gateway : QStringLiteral("https://") + gateway);
    const QString https = environment_value("https_proxy");
    const QString http = environment_value("http_proxy");
    const QString all = environment_value("all_proxy");
    if (!https.isEmpty() || !http.isEmpty() || !all.isEmpty()) {
        if (exempted(url.host(), environment_value("no_proxy")))
            return QNetworkProxy(QNetworkProxy::NoProxy);
        return proxy_from_url(!https.isEmpty() ? https : !http.isEmpty() ? http : all);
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
