#include "profiles/certificate_holder.h"

#include <gnutls/pkcs11.h>

#include <QCoreApplication>

#include "profiles/public_key_id.h"
#include "profiles/tls_buffers.h"
#include "profiles/tls_text.h"

CertificateHolder::CertificateHolder() = default;

CertificateHolder::~CertificateHolder()
{
    clear();
}

bool CertificateHolder::is_set() const
{
    return crt_ != nullptr;
}

void CertificateHolder::clear()
{
    if (crt_)
        gnutls_x509_crt_deinit(crt_);
    crt_ = nullptr;
}

void CertificateHolder::set(gnutls_x509_crt_t crt)
{
    clear();
    crt_ = crt;
}

QString CertificateHolder::last_error() const
{
    return last_error_;
}

// Imports go into a new handle: the certificate held so far stays until the
// new one has imported, so a failed import never loses it.
int CertificateHolder::import_file(const QString& name)
{
    if (name.isEmpty())
        return -1;

    gnutls_x509_crt_t crt;
    int rc = gnutls_x509_crt_init(&crt);
    if (rc < 0)
        return tls_failure(last_error_, rc);
    if (is_credential_url(name)) {
        QByteArray url = name.toLatin1();
        rc = gnutls_x509_crt_import_url(crt, url.constData(), 0);
        if (rc < 0)
            rc = gnutls_x509_crt_import_url(crt, url.constData(), GNUTLS_PKCS11_OBJ_FLAG_LOGIN);
    } else {
        QByteArray data;
        rc = load_credential_file(name, data);
        if (rc >= 0)
            rc = import_pem_or_der(crt, data);
    }
    return take_or_refuse(crt, rc);
}

int CertificateHolder::import_data(const QByteArray& pem)
{
    gnutls_x509_crt_t crt;
    int rc = gnutls_x509_crt_init(&crt);
    if (rc < 0)
        return tls_failure(last_error_, rc);
    if (pem.isEmpty()) {
        rc = credential_not_a_certificate;
    } else {
        gnutls_datum_t d = datum_of(pem);
        rc = gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_PEM);
    }
    return take_or_refuse(crt, rc);
}

// PEM, else DER when the data holds no PEM certificate. Data that neither
// reads as is not a certificate at all, which the library says only in terms
// of its decoder.
int CertificateHolder::import_pem_or_der(gnutls_x509_crt_t crt, const QByteArray& data)
{
    if (data.isEmpty())
        return credential_not_a_certificate;
    gnutls_datum_t d = datum_of(data);
    int rc = gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_PEM);
    if (rc == GNUTLS_E_BASE64_UNEXPECTED_HEADER_ERROR || rc == GNUTLS_E_BASE64_DECODING_ERROR) {
        rc = gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER);
        if (is_asn1_error(rc))
            rc = credential_not_a_certificate;
    }
    return rc;
}

// Holds `crt` when `rc` is a success; otherwise releases it, keeps what was
// held and gives the reason.
int CertificateHolder::take_or_refuse(gnutls_x509_crt_t crt, int rc)
{
    if (rc < 0) {
        gnutls_x509_crt_deinit(crt);
        return tls_failure(last_error_, rc);
    }
    set(crt);
    return 0;
}

int CertificateHolder::export_data(QByteArray& pem)
{
    pem.clear();
    if (!crt_)
        return -1;
    int rc = export_pem(gnutls_x509_crt_export2, crt_, pem);
    if (rc < 0)
        return tls_failure(last_error_, rc);
    return 0;
}

int CertificateHolder::export_to_temp_file(QString& file_name)
{
    const QString pattern = QStringLiteral("tmp-certXXXXXX");
    file_name = pattern;
    QByteArray pem;
    if (export_data(pem) < 0)
        return -1;
    return temp_file_.write(pattern, pem, file_name);
}

int CertificateHolder::public_key_id(QByteArray& id) const
{
    return read_public_key_id(id, gnutls_x509_crt_get_key_id, crt_);
}

QString CertificateHolder::key_id_text()
{
    if (!crt_)
        return QString();
    unsigned char id[32];
    size_t size = sizeof id;
    int rc = gnutls_x509_crt_get_key_id(crt_, 0, id, &size);
    if (rc < 0) {
        last_error_ = tls_error_text(rc);
        return QString();
    }
    return QCoreApplication::translate("CertificateHolder", "SHA1:") +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(id), int(size)).toHex());
}
