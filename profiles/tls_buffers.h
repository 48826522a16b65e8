#pragma once

// Bytes in and out of the TLS library, for the credential holders: a whole
// file loaded, a datum over a byte array, a buffer the library allocated.

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <QByteArray>
#include <QString>

// Loads a whole file, its path in the file system's encoding (the one the file
// chooser decoded it from), as the TLS library opens it. Returns 0 or the
// library's code (GNUTLS_E_FILE_ERROR for anything but a regular file). The
// library's copy is wiped; callers wipe `data` when done.
int load_credential_file(const QString& name, QByteArray& data);

// A datum that points into `bytes` (no copy).
gnutls_datum_t datum_of(const QByteArray& bytes);

// Copies a library buffer into `out`, then wipes and frees the buffer.
void take_tls_buffer(gnutls_datum_t& buffer, QByteArray& out);

// Exports `object` as PEM into `pem` through one of the library's allocating
// export calls (gnutls_x509_crt_export2, gnutls_x509_privkey_export2).
// Returns 0 or the library's code.
template <typename Object>
int export_pem(int (*export2)(Object, gnutls_x509_crt_fmt_t, gnutls_datum_t*), Object object, QByteArray& pem)
{
    gnutls_datum_t out = {nullptr, 0};
    const int rc = export2(object, GNUTLS_X509_FMT_PEM, &out);
    if (rc < 0)
        return rc;
    take_tls_buffer(out, pem);
    return 0;
}
