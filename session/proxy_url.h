#pragma once

#include <QString>

class QNetworkProxy;
struct openconnect_info;

// The library's form of a proxy: "http://" or "socks5://", then, when a user
// name is set, the percent-encoded user, ":", the percent-encoded password and
// "@" (the library unescapes them), the host and ":port" (left out for port
// 0). With `for_log` the password and its colon are left out. Empty when the
// proxy is not an HTTP or SOCKS5 proxy (a direct connection).
QString proxy_url(const QNetworkProxy& proxy, bool for_log = false);

// The proxy for a connection to `gateway` ([https://]host[:port][/path]). The desktop's
// proxy variables decide when one is set, as curl reads them: https_proxy,
// then http_proxy, then all_proxy (each also in capitals), "http://" or
// "socks5://" URLs, and no_proxy (host suffixes, "*" for all) exempting the
// gateway. Without such variables the framework's system proxy is asked.
// A variable that names no proxy the library can use gives NoProxy with
// `error` set (naming the variable, never its password); `error` is empty
// otherwise.
QNetworkProxy proxy_for_gateway(const QString& gateway, QString& error);

// Hands `proxy` to the library session, with the authentication methods a
// desktop user expects: Basic only when credentials were given. 0, or the
// library's result.
int set_library_proxy(struct openconnect_info* handle, const QNetworkProxy& proxy);
