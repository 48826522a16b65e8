#pragma once

#include <ctime>

#include <gnutls/gnutls.h>

class ServerProfile;

// GnuTLS's public-key trust database, backed by one profile's pinned key
// ("server-hash" and "server-hash-algo") instead of a file. Lives for one
// certificate check; its address is the database name GnuTLS hands to the
// two functions below, which is how they find the profile.
class ProfileTrustDb {
public:
    ProfileTrustDb() = default;
    ~ProfileTrustDb();
    ProfileTrustDb(const ProfileTrustDb&) = delete;
    ProfileTrustDb& operator=(const ProfileTrustDb&) = delete;

    // 0, or a negative GnuTLS code (nothing usable then).
    int init(ServerProfile* profile);
    void deinit();

    // gnutls_verify_stored_pubkey / gnutls_store_pubkey for an X.509 certificate
    // in DER, against this profile (host and service play no part).
    int verify(const gnutls_datum_t& certificate) const;
    int store(const gnutls_datum_t& certificate) const;

    ServerProfile* profile = nullptr;
    gnutls_tdb_t database = nullptr;
};

// 0 when the key matches the stored digest, GNUTLS_E_CERTIFICATE_KEY_MISMATCH
// when it differs, -1 when no usable digest is stored or hashing fails.
int verify_peer_key(const char* db_name, const char* host, const char* service,
                    const gnutls_datum_t* public_key);

// Stores the SHA-1 digest of the key in the profile (in memory). 0, or -1.
int store_peer_key(const char* db_name, const char* host, const char* service, time_t expiration,
                   const gnutls_datum_t* public_key);
