#pragma once

#include <QList>
#include <QString>

// One certificate of the system's key store that has a private key beside it.
struct SystemKeyEntry {
    QString label;     // may be empty
    QString cert_url;  // "system:..." or "pkcs11:..."
    QString key_url;
};

// The certificates a user can pick as client credentials without a file.
// On Windows these are the entries of the user's certificate store that carry a
// key. Elsewhere they are the certificates on the PKCS #11 tokens that p11-kit
// knows, for which the same token shows a private key with the same id; keys a
// token hides until login are not seen, so their certificates are not listed.
class SystemKeyStore {
public:
    // In the store's order; empty when the store has nothing (or cannot be read).
    static QList<SystemKeyEntry> entries();
};
