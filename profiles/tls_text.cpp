/*
 * Maps the credential holders' own error codes to translated messages and leaves other codes to
 * the TLS library's wording, so that one int can carry either kind of failure.
 */
#include "profiles/tls_text.h"

#include <QCoreApplication>

QString tls_error_text(int code)
{
    switch (code) {
    case credential_prompt_cancelled:
        return QCoreApplication::translate("Credentials", "The password prompt was cancelled.");
    case credential_not_a_certificate:
        return QCoreApplication::translate("Credentials", "The file is not a certificate.");
    case credential_not_a_private_key:
        return QCoreApplication::translate("Credentials", "The file is not a private key.");
    case credential_not_a_bundle:
        return QCoreApplication::translate("Credentials",
                                           "The file is neither a certificate nor a PKCS #12 file.");
    case credential_key_mismatch:
        return QCoreApplication::translate("Credentials",
                                           "The private key does not belong to the certificate.");
    default:
        return QString::fromUtf8(gnutls_strerror(code));
    }
}

int tls_failure(QString& last_error, int code)
{
    last_error = tls_error_text(code);
    return -1;
}

bool is_asn1_error(int code)
{
    // The library's error codes are negative, so the range runs downwards: ELEMENT_NOT_FOUND is
    // its upper end and DER_OVERFLOW its lower, both included.
    return code <= GNUTLS_E_ASN1_ELEMENT_NOT_FOUND && code >= GNUTLS_E_ASN1_DER_OVERFLOW;
}

bool is_credential_url(const QString& name)
{
    // The match is case-sensitive and needs the colon, so a file named "system" still counts as a
    // path.
    return name.startsWith(QLatin1String("system:")) || name.startsWith(QLatin1String("pkcs11:"));
}
