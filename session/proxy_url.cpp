#include "proxy_url.h"

#include <QNetworkProxy>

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
    url += proxy.user();
    if (!for_log)
        url += QLatin1Char(':') + proxy.password();
    url += QLatin1Char('@') + proxy.hostName();
    if (proxy.port() != 0)
        url += QLatin1Char(':') + QString::number(proxy.port());
    return url;
}
