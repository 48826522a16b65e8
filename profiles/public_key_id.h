#pragma once

#include <QByteArray>

#include <cstddef>

// The id GnuTLS gives a public key (SHA-1 of it), read through `get`, which
// fills a buffer as gnutls_x509_crt_get_key_id and its kin do. 0, or -1 when
// there is none.
template <typename Get>
int read_public_key_id(QByteArray &id, Get get)
{
    id.clear();
    unsigned char buffer[32];
    std::size_t size = sizeof buffer;
    if (get(buffer, &size) < 0)
        return -1;
    id = QByteArray(reinterpret_cast<const char *>(buffer), int(size));
    return 0;
}
