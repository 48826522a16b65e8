#pragma once

#include <QString>

// Checks a gateway as typed in the editor and gives it in the form it is stored
// and handed to the VPN library: a host name, an IPv4 address or an IPv6 address
// in brackets, optionally followed by ':' and a port from 1 to 65535, optionally
// after "https://" (stored in lower case) and before a '/' and a path. Spaces
// around it are dropped; a name in another script is given in its ASCII
// (punycode) form, since the library looks up the name as it is. Returns false,
// and an empty `gateway`, for anything else: the library would refuse some of
// it and look up the rest in vain.
bool normalize_gateway(const QString& typed, QString& gateway);
