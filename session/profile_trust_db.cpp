/*
 * Replaces GnuTLS's key store with a single digest held in a ServerProfile. verify() and store()
 * pass the object's own address as the database name; GnuTLS extracts the public key from the
 * certificate and calls verify_peer_key() or store_peer_key(), which turn that address back into
 * the profile. init() must succeed before either is used.
 */
#include "session/profile_trust_db.h"

#include <cstring>

#include <gnutls/crypto.h>

#include "profiles/server_profile.h"

namespace {

// Room for the longest digest accepted, 64 bytes as for SHA-512.
constexpr unsigned max_digest_size = 64;

ServerProfile* profile_of(const char* db_name)
{
    // The name is never read as text. It must be the address of a live ProfileTrustDb, so these
    // callbacks cannot be used with an ordinary database name.
    return reinterpret_cast<const ProfileTrustDb*>(db_name)->profile;
}

}  // namespace

ProfileTrustDb::~ProfileTrustDb()
{
    deinit();
}

int ProfileTrustDb::init(ServerProfile* for_profile)
{
    profile = for_profile;
    const int rc = gnutls_tdb_init(&database);
    if (rc < 0) {
        // A null database makes verify() and store() fail and deinit() do nothing.
        database = nullptr;
        return rc;
    }
    gnutls_tdb_set_verify_func(database, verify_peer_key);
    gnutls_tdb_set_store_func(database, store_peer_key);
    return 0;
}

void ProfileTrustDb::deinit()
{
    if (database)
        gnutls_tdb_deinit(database);
    database = nullptr;
}

int ProfileTrustDb::verify(const gnutls_datum_t& certificate) const
{
    // Without a database of our own GnuTLS would fall back to its file store.
    if (!database)
        return GNUTLS_E_INVALID_REQUEST;
    // Host and service are empty because the callbacks ignore them: the profile alone selects the
    // digest.
    return gnutls_verify_stored_pubkey(reinterpret_cast<const char*>(this), database, "", "", GNUTLS_CRT_X509,
                                       &certificate, 0);
}

int ProfileTrustDb::store(const gnutls_datum_t& certificate) const
{
    if (!database)
        return GNUTLS_E_INVALID_REQUEST;
    return gnutls_store_pubkey(reinterpret_cast<const char*>(this), database, "", "", GNUTLS_CRT_X509,
                               &certificate, 0, 0);
}

int verify_peer_key(const char* db_name, const char*, const char*, const gnutls_datum_t* public_key)
{
    const ServerProfile* profile = profile_of(db_name);
    const QByteArray stored = profile->server_hash();
    const auto algorithm = static_cast<gnutls_digest_algorithm_t>(profile->server_hash_algorithm());
    // GnuTLS turns this -1 into GNUTLS_E_NO_CERTIFICATE_FOUND, the same code for an absent and an
    // unusable digest; check_peer_key() tells the two apart.
    if (algorithm == 0)
        return -1;
    const unsigned size = gnutls_hash_get_len(algorithm);
    // A digest of no length would match every key.
    if (size == 0 || size > max_digest_size || size != unsigned(stored.size()))
        return -1;
    unsigned char digest[max_digest_size];
    if (gnutls_hash_fast(algorithm, public_key->data, public_key->size, digest) < 0)
        return -1;
    // The lengths are known to be equal here: a SHA-256 pin gets this far only with exactly 32
    // stored bytes, so a truncated digest cannot match on its first bytes.
    return std::memcmp(digest, stored.constData(), size) == 0 ? 0 : GNUTLS_E_CERTIFICATE_KEY_MISMATCH;
}

int store_peer_key(const char* db_name, const char*, const char*, time_t, const gnutls_datum_t* public_key)
{
    unsigned char digest[max_digest_size];
    if (gnutls_hash_fast(GNUTLS_DIG_SHA1, public_key->data, public_key->size, digest) < 0)
        return -1;
    // A new pin is SHA-1, 20 bytes, whatever algorithm the old one used. Digest and algorithm are
    // set together, as verify_peer_key() needs them to agree. Writing the profile out is left to
    // the caller.
    profile_of(db_name)->set_server_hash(
        GNUTLS_DIG_SHA1,
        QByteArray(reinterpret_cast<const char*>(digest), int(gnutls_hash_get_len(GNUTLS_DIG_SHA1))));
    return 0;
}
