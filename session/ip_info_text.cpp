/*
 * Builds display strings from the library's address fields, joining an address and its mask with a
 * slash unless the IPv6 mask field already holds both.
 */
#include "session/ip_info_text.h"

#include <cstring>

#include "session/openconnect_api.h"

namespace {

QString address_text(const char* address, const char* netmask)
{
    QString text = QString::fromUtf8(address);
    if (netmask)
        text += QLatin1Char('/') + QString::fromUtf8(netmask);
    return text;
}

}  // namespace

void ip_info_text(const struct oc_ip_info& info, QString& dns, QString& ipv4, QString& ipv6)
{
    // Without an address the caller's string stays as it was, whereas dns is overwritten on every
    // call.
    if (info.addr)
        ipv4 = address_text(info.addr, info.netmask);
    if (info.addr6) {
        // The library's IPv6 "netmask" is the address with its prefix length already.
        if (info.netmask6 && std::strchr(info.netmask6, '/'))
            ipv6 = QString::fromUtf8(info.netmask6);
        else
            ipv6 = address_text(info.addr6, info.netmask6);
    }
    // A null first server gives an empty string, since fromUtf8() accepts null.
    dns = QString::fromUtf8(info.dns[0]);
    if (info.dns[1])
        dns += QLatin1String(", ") + QString::fromUtf8(info.dns[1]);
    if (info.dns[2])
        dns += QLatin1Char(' ') + QString::fromUtf8(info.dns[2]);
}
