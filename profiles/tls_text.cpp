#include "profiles/tls_text.h"

#include <QCoreApplication>
#include <QFile>

#include "platform/secret_protection.h"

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
        return QCoreApplication::translate("Credentials", "The file is neither a certificate nor a PKCS #12 file.");
    case credential_key_mismatch:
        return QCoreApplication::translate("Credentials", "The private key does not belong to the certificate.");
    default:
        return QString::fromUtf8(gnutls_strerror(code));
    }
}

bool is_asn1_error(int code)
{
    return code <= GNUTLS_E_ASN1_ELEMENT_NOT_FOUND && code >= GNUTLS_E_ASN1_DER_OVERFLOW;
}

bool is_credential_url(const QString &name)
{
    return name.startsWith(QLatin1String("system:")) || name.startsWith(QLatin1String("pkcs11:"));
}

int load_credential_file(const QString &name, QByteArray &data)
{
    secure_wipe(data);
    gnutls_datum_t file = {nullptr, 0};
    int rc = gnutls_load_file(QFile::encodeName(name).constData(), &file);
    if (rc < 0)
        return rc;
    take_tls_buffer(file, data);
    return 0;
}

gnutls_datum_t datum_of(const QByteArray &bytes)
{
    gnutls_datum_t d;
    d.data = reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.constData()));
    d.size = unsigned(bytes.size());
    return d;
}

void take_tls_buffer(gnutls_datum_t &buffer, QByteArray &out)
{
    out = QByteArray(reinterpret_cast<const char *>(buffer.data), int(buffer.size));
    if (buffer.data)
        gnutls_memset(buffer.data, 0, buffer.size);
    gnutls_free(buffer.data);
    buffer.data = nullptr;
    buffer.size = 0;
}
