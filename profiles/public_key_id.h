#pragma once

#include <cstddef>

#include <QByteArray>

// The id GnuTLS gives a public key (SHA-1 of it), read from `object` with
// `get` (gnutls_x509_crt_get_key_id, gnutls_x509_privkey_get_key_id). 0, or -1
// when there is none (also when `object` is null).
template <typename Object>
int read_public_key_id(QByteArray& id, int (*get)(Object, unsigned, unsigned char*, std::size_t*),
                       Object object)
{
    id.clear();
    if (!object)
        return -1;
    unsigned char buffer[32];
    std::size_t size = sizeof buffer;
    if (get(object, 0, buffer, &size) < 0)
        return -1;
    id = QByteArray(reinterpret_cast<const char*>(buffer), int(size));
    return 0;
}
