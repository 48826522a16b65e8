#pragma once

#include <QByteArray>
#include <QString>
#include <gnutls/x509.h>

#include "temp_pem_file.h"

// One X.509 certificate: imported from a file (PEM, else DER), a "system:" or
// "pkcs11:" URL, or stored PEM; exported as PEM text or as a temporary PEM file.
// Results: 0 success, -1 failure with the TLS library's text in last_error().
class CertificateHolder {
public:
    CertificateHolder();
    ~CertificateHolder();
    CertificateHolder(const CertificateHolder &) = delete;
    CertificateHolder &operator=(const CertificateHolder &) = delete;

    bool is_set() const;
    void clear();

    int import_file(const QString &name);     // path, "system:..." or "pkcs11:..." URL
    int import_data(const QByteArray &pem);   // PEM only
    int export_data(QByteArray &pem);
    int export_to_temp_file(QString &file_name);

    // "SHA1:" + 40 lowercase hex digits of the public key id; empty when not set.
    QString key_id_text();
    QString last_error() const;

    // Takes ownership of `crt` (used by the PKCS #12 reader).
    void set(gnutls_x509_crt_t crt);

private:
    QString last_error_;
    gnutls_x509_crt_t crt_ = nullptr;
    TempPemFile temp_file_;
};
