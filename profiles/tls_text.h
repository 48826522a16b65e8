#pragma once

// Small helpers the credential holders share.

#include <QByteArray>
#include <QString>
#include <gnutls/gnutls.h>

// Failures the holders name themselves, in the range of codes the TLS library
// leaves to applications.
enum CredentialError {
    credential_prompt_cancelled = GNUTLS_E_APPLICATION_ERROR_MAX,
    credential_not_a_certificate = GNUTLS_E_APPLICATION_ERROR_MAX - 1,
    credential_not_a_private_key = GNUTLS_E_APPLICATION_ERROR_MAX - 2,
    credential_not_a_bundle = GNUTLS_E_APPLICATION_ERROR_MAX - 3,
    credential_key_mismatch = GNUTLS_E_APPLICATION_ERROR_MAX - 4,
};

// The text for an error code: the holders' own words for a CredentialError,
// the TLS library's text for any other code.
QString tls_error_text(int code);

// True for the ASN.1 decoding errors, which the library gives for data that
// is not the structure it was asked to read.
bool is_asn1_error(int code);

// True for names the holders take as URLs instead of file paths.
bool is_credential_url(const QString &name);

// Loads a whole file (path as Latin-1, as the TLS library takes it). Returns 0 or
// the library's code. The library's copy is wiped; callers wipe `data` when done.
int load_credential_file(const QString &name, QByteArray &data);

// A datum that points into `bytes` (no copy).
gnutls_datum_t datum_of(const QByteArray &bytes);

// Copies a library buffer into `out`, then wipes and frees the buffer.
void take_tls_buffer(gnutls_datum_t &buffer, QByteArray &out);
