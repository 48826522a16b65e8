#pragma once

// Small helpers the credential holders share.

#include <QByteArray>
#include <QString>
#include <gnutls/gnutls.h>

// The TLS library's text for an error code.
QString tls_error_text(int code);

// True for names the holders take as URLs instead of file paths.
bool is_credential_url(const QString &name);

// Loads a whole file (path as Latin-1, as the TLS library takes it). Returns 0 or
// the library's code. The library's copy is wiped; callers wipe `data` when done.
int load_credential_file(const QString &name, QByteArray &data);

// A datum that points into `bytes` (no copy).
gnutls_datum_t datum_of(const QByteArray &bytes);

// Copies a library buffer into `out`, then wipes and frees the buffer.
void take_tls_buffer(gnutls_datum_t &buffer, QByteArray &out);
