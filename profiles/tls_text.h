#pragma once

// Error texts and name tests the credential holders share.

#include <gnutls/gnutls.h>

#include <QString>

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

// Keeps the text for `code` in `last_error` and returns -1, the holders'
// failure result.
int tls_failure(QString& last_error, int code);

// True for the ASN.1 decoding errors, which the library gives for data that
// is not the structure it was asked to read.
bool is_asn1_error(int code);

// True for names the holders take as URLs instead of file paths.
bool is_credential_url(const QString& name);
