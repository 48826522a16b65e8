#pragma once

#include <gnutls/x509.h>

#include <QByteArray>
#include <QString>

#include "profiles/temp_pem_file.h"

class QWidget;

// Parses plain or encrypted PEM, else DER. With a window, an encrypted key asks once
// for its password; without one it fails with GNUTLS_E_DECRYPTION_FAILED. Returns 0
// and a new handle in *key, or a negative GnuTLS code or CredentialError (a cancelled
// prompt, data that is no key).
int parse_private_key(QWidget* window, const QByteArray& data, gnutls_x509_privkey_t* key);

// The client's private key: a parsed key, or a "system:"/"pkcs11:" URL that is only
// handed on to the VPN library. Results: 0 success, -1 failure (text in last_error());
// a failed import keeps the key held before.
class PrivateKeyHolder {
public:
    PrivateKeyHolder();
    ~PrivateKeyHolder();
    PrivateKeyHolder(const PrivateKeyHolder&) = delete;
    PrivateKeyHolder& operator=(const PrivateKeyHolder&) = delete;

    void set_window(QWidget* window);  // parent of the password prompt; none: no prompt
    bool is_set() const;
    QString key_url() const;  // empty unless the key is held as a URL
    QString last_error() const;
    void clear();

    int import_file(const QString& name);         // path, or a URL that is kept as it is
    int import_data(const QByteArray& data);      // stored key (PEM or DER)
    int export_data(QByteArray& data);            // unencrypted PEM, or the URL's UTF-8
    int export_to_temp_file(QString& file_name);  // temporary PEM file, or the URL

    // The id (SHA-1) of the key's public half, as a certificate's key id; -1 when
    // no parsed key is held (empty, or a URL).
    int public_key_id(QByteArray& id) const;

    // Takes ownership of `key` (used by the PKCS #12 reader).
    void set(gnutls_x509_privkey_t key);

private:
    QString last_error_;
    gnutls_x509_privkey_t key_ = nullptr;
    TempPemFile temp_file_;
    QString key_url_;
    QWidget* window_ = nullptr;
    bool imported_ = false;
};
