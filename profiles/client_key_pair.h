#pragma once

#include <gnutls/pkcs12.h>

#include <QByteArray>
#include <QString>

#include "profiles/certificate_holder.h"
#include "profiles/private_key_holder.h"

class QWidget;

// The client side of a profile: its certificate and private key, imported
// separately or together from a PKCS #12 bundle (DER, or PEM labelled PKCS12).
class ClientKeyPair {
public:
    ClientKeyPair();

    void set_window(QWidget* window);  // also the key holder's window

    int import_cert(const QString& file);
    int import_key(const QString& file);
    // Asks for the bundle's password; needs a window. Sets the key and the first
    // certificate of the chain.
    int import_pkcs12(const QString& file);

    // -1 (with last_error()) when the key is not the private half of the
    // certificate's public key. 0 when they match, or when they cannot be
    // compared here: one of them missing, or a key kept in a token or store.
    int check_key_matches_cert();

    QString last_error() const;

    PrivateKeyHolder key;
    CertificateHolder cert;

private:
    int take_pkcs12(gnutls_pkcs12_t p12, const QByteArray& password);

    QString last_error_;
    QWidget* window_ = nullptr;
};
