/*
 * Lists the user's store by walking GnuTLS's system key iterator, which starts as null; any
 * negative result, the end of the store or an error, ends the loop with the entries gathered so
 * far.
 */
#include <gnutls/gnutls.h>
#include <gnutls/system-keys.h>

#include "platform/gnutls_text.h"
#include "platform/system_key_store.h"

QList<SystemKeyEntry> SystemKeyStore::entries()
{
    QList<SystemKeyEntry> result;
    gnutls_system_key_iter_t iter = nullptr;
    char* cert_url = nullptr;
    char* key_url = nullptr;
    char* label = nullptr;
    while (gnutls_system_key_iter_get_info(&iter, GNUTLS_CRT_X509, &cert_url, &key_url, &label, nullptr, 0) >=
           0) {
        SystemKeyEntry entry;
        entry.cert_url = take_library_text(cert_url);
        entry.key_url = take_library_text(key_url);
        entry.label = take_library_text(label);
        result.append(entry);
        // The strings were handed over above, so the next round must not see them.
        cert_url = key_url = label = nullptr;
    }
    gnutls_system_key_iter_deinit(iter);
    return result;
}
