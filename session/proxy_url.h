#pragma once

#include <QString>

class QNetworkProxy;

// The library's form of a system proxy: "http://" or "socks5://", user, ":",
// password, "@", host and ":port" (left out for port 0). With `for_log` the
// password and its colon are left out. Empty when the proxy is not an HTTP or
// SOCKS5 proxy (a direct connection).
QString proxy_url(const QNetworkProxy& proxy, bool for_log = false);
