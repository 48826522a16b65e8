/*
 * Lists certificates with a matching private key by asking GnuTLS for the objects on each PKCS #11
 * token in turn. For one token the keys are read first and their URLs filed by object id; then
 * each certificate looks up its own id there. TokenObjects holds the object handles of one listing
 * and frees them when the token's round ends.
 */
#include <gnutls/gnutls.h>
#include <gnutls/pkcs11.h>

#include <QByteArray>
#include <QHash>

#include "platform/gnutls_text.h"
#include "platform/system_key_store.h"

namespace {

// The objects of one kind on the token at `token_url`, without logging in.
class TokenObjects {
public:
    TokenObjects(const QByteArray& token_url, unsigned kind)
    {
        // A token that cannot be listed counts as an empty one, so one bad token does not end the
        // whole listing.
        if (gnutls_pkcs11_obj_list_import_url4(&list_, &count_, token_url.constData(), kind) < 0) {
            list_ = nullptr;
            count_ = 0;
        }
    }
    ~TokenObjects()
    {
        for (unsigned i = 0; i < count_; ++i)
            gnutls_pkcs11_obj_deinit(list_[i]);
        gnutls_free(list_);
    }
    // A copy would release the same handles a second time.
    TokenObjects(const TokenObjects&) = delete;
    TokenObjects& operator=(const TokenObjects&) = delete;

    unsigned count() const { return count_; }
    gnutls_pkcs11_obj_t at(unsigned i) const { return list_[i]; }

private:
    gnutls_pkcs11_obj_t* list_ = nullptr;
    unsigned count_ = 0;
};

QByteArray object_info(gnutls_pkcs11_obj_t obj, gnutls_pkcs11_obj_info_t what)
{
    // Asked without a buffer, the library reports the size it needs through the "short buffer"
    // error; the second call fills the value. Any other answer gives empty bytes.
    size_t size = 0;
    if (gnutls_pkcs11_obj_get_info(obj, what, nullptr, &size) != GNUTLS_E_SHORT_MEMORY_BUFFER)
        return QByteArray();
    QByteArray value(int(size), '\0');
    if (gnutls_pkcs11_obj_get_info(obj, what, value.data(), &size) < 0)
        return QByteArray();
    value.truncate(int(size));
    return value;
}

QString object_url(gnutls_pkcs11_obj_t obj)
{
    char* url = nullptr;
    if (gnutls_pkcs11_obj_export_url(obj, GNUTLS_PKCS11_URL_GENERIC, &url) < 0)
        return QString();
    return take_library_text(url);
}

}  // namespace

QList<SystemKeyEntry> SystemKeyStore::entries()
{
    QList<SystemKeyEntry> result;
    char* url = nullptr;
    for (unsigned seq = 0; gnutls_pkcs11_token_get_url(seq, GNUTLS_PKCS11_URL_GENERIC, &url) >= 0; ++seq) {
        const QByteArray token_url(url);
        gnutls_free(url);
        url = nullptr;

        // A key and its certificate share the object id on their token.
        const TokenObjects keys(token_url, GNUTLS_PKCS11_OBJ_FLAG_PRIVKEY);
        QHash<QByteArray, QString> key_url_by_id;
        for (unsigned i = 0; i < keys.count(); ++i) {
            const QByteArray id = object_info(keys.at(i), GNUTLS_PKCS11_OBJ_ID);
            // Without an id a key cannot be paired. If two keys share an id, the first one listed
            // is kept.
            if (!id.isEmpty() && !key_url_by_id.contains(id))
                key_url_by_id.insert(id, object_url(keys.at(i)));
        }
        // Without a usable key no certificate can match, so the second listing is spared.
        if (key_url_by_id.isEmpty())
            continue;

        const TokenObjects certs(token_url, GNUTLS_PKCS11_OBJ_FLAG_CRT);
        for (unsigned i = 0; i < certs.count(); ++i) {
            // A certificate with no id, or an id no key has, gets an empty URL here and is skipped
            // below.
            const QString key_url = key_url_by_id.value(object_info(certs.at(i), GNUTLS_PKCS11_OBJ_ID));
            const QString cert_url = object_url(certs.at(i));
            if (key_url.isEmpty() || cert_url.isEmpty())
                continue;
            SystemKeyEntry entry;
            // The label comes NUL-terminated.
            entry.label = QString::fromUtf8(object_info(certs.at(i), GNUTLS_PKCS11_OBJ_LABEL).constData());
            entry.cert_url = cert_url;
            entry.key_url = key_url;
            result.append(entry);
        }
    }
    return result;
}
