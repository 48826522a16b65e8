#pragma once

#include <gnutls/x509.h>

#include <QByteArray>
#include <QString>

#include "profiles/temp_pem_file.h"

// One X.509 certificate: imported from a file (PEM, else DER), a "system:" or
// "pkcs11:" URL, or stored PEM; exported as PEM text or as a temporary PEM file.
// Results: 0 success, -1 failure with the reason in last_error(); a failed
// import keeps the certificate held before.
class CertificateHolder {
public:
    CertificateHolder();
    ~CertificateHolder();
    CertificateHolder(const CertificateHolder&) = delete;
    CertificateHolder& operator=(const CertificateHolder&) = delete;

    bool is_set() const;
    void clear();

    int import_file(const QString& name);    // path, "system:..." or "pkcs11:..." URL
    int import_data(const QByteArray& pem);  // PEM only
    int export_data(QByteArray& pem);
    int export_to_temp_file(QString& file_name);

    // "SHA1:" + 40 lowercase hex digits of the public key id; empty when not set.
    QString key_id_text();
    QString last_error() const;

    // The id (SHA-1) of the certificate's public key; -1 when not set.
    int public_key_id(QByteArray& id) const;

    // Takes ownership of `crt` (used by the PKCS #12 reader).
    void set(gnutls_x509_crt_t crt);

private:
    int import_pem_or_der(gnutls_x509_crt_t crt, const QByteArray& data);
    int take_or_refuse(gnutls_x509_crt_t crt, int rc);

    QString last_error_;
    gnutls_x509_crt_t crt_ = nullptr;
    TempPemFile temp_file_;
};
