#pragma once

#include <QString>

struct oc_ip_info;

// The connection texts shown for the library's IP information: "address/netmask"
// for IPv4 and IPv6, and up to three DNS servers as "first, second third".
void ip_info_text(const struct oc_ip_info& info, QString& dns, QString& ipv4, QString& ipv6);
