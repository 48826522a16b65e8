#include "certificate_holder.h"

#include <QCoreApplication>
#include <gnutls/pkcs11.h>

#include "tls_text.h"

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

int CertificateHolder::import_file(const QString &name)
{
    if (name.isEmpty())
        return -1;
    clear();

    gnutls_x509_crt_t crt;
    int rc;
    if (is_credential_url(name)) {
        QByteArray url = name.toLatin1();
        rc = gnutls_x509_crt_init(&crt);
        if (rc < 0) {
            last_error_ = tls_error_text(rc);
            return -1;
        }
        rc = gnutls_x509_crt_import_url(crt, url.constData(), 0);
        if (rc < 0)
            rc = gnutls_x509_crt_import_url(crt, url.constData(), GNUTLS_PKCS11_OBJ_FLAG_LOGIN);
    } else {
        QByteArray data;
        rc = load_credential_file(name, data);
        if (rc < 0) {
            last_error_ = tls_error_text(rc);
            return -1;
        }
        if (data.isEmpty()) {
            last_error_ = tls_error_text(-1);
            return -1;
        }
        rc = gnutls_x509_crt_init(&crt);
        if (rc < 0) {
            last_error_ = tls_error_text(rc);
            return -1;
        }
        gnutls_datum_t d = datum_of(data);
        rc = gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_PEM);
        if (rc == GNUTLS_E_BASE64_UNEXPECTED_HEADER_ERROR || rc == GNUTLS_E_BASE64_DECODING_ERROR)
            rc = gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER);
    }
    if (rc < 0) {
        gnutls_x509_crt_deinit(crt);
        last_error_ = tls_error_text(rc);
        return -1;
    }
    crt_ = crt;
    return 0;
}

int CertificateHolder::import_data(const QByteArray &pem)
{
    clear();
    if (pem.isEmpty()) {
        last_error_ = tls_error_text(-1);
        return -1;
    }
    gnutls_x509_crt_t crt;
    int rc = gnutls_x509_crt_init(&crt);
    if (rc >= 0) {
        gnutls_datum_t d = datum_of(pem);
        rc = gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_PEM);
        if (rc < 0)
            gnutls_x509_crt_deinit(crt);
    }
    if (rc < 0) {
        last_error_ = tls_error_text(rc);
        return -1;
    }
    crt_ = crt;
    return 0;
}

int CertificateHolder::export_data(QByteArray &pem)
{
    pem.clear();
    if (!crt_)
        return -1;
    gnutls_datum_t out = {nullptr, 0};
    int rc = gnutls_x509_crt_export2(crt_, GNUTLS_X509_FMT_PEM, &out);
    if (rc < 0) {
        last_error_ = tls_error_text(rc);
        return -1;
    }
    take_tls_buffer(out, pem);
    return 0;
}

int CertificateHolder::export_to_temp_file(QString &file_name)
{
    const QString pattern = QStringLiteral("tmp-certXXXXXX");
    file_name = pattern;
    QByteArray pem;
    if (export_data(pem) < 0)
        return -1;
    return temp_file_.write(pattern, pem, file_name);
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
    return QCoreApplication::translate("CertificateHolder", "SHA1:")
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(id), int(size)).toHex());
}
