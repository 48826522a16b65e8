// Pinning the gateway's public key in the profile: the trust database functions
// and the decision of the peer certificate callback, on certificates made here.

#include <ctime>
#include <memory>

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "profiles/server_profile.h"
#include "recording_ui.h"
#include "session/peer_key_check.h"
#include "session/profile_trust_db.h"

namespace {

// A key pair and self-signed certificates for it, as DER.
class TestKey {
public:
    // One key pair is made per object and kept for its life, so certificates and digests taken
    // from the same TestKey belong together, while a second TestKey stands for a gateway whose key
    // has changed.
    TestKey()
    {
        gnutls_x509_privkey_init(&key_);
        // GNUTLS_CURVE_TO_BITS packs a curve identifier into the bits argument, so this asks for a
        // P-256 key by curve and not by size.
        gnutls_x509_privkey_generate(key_, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1),
                                     0);
    }
    ~TestKey() { gnutls_x509_privkey_deinit(key_); }

    // A new certificate for the same key; `serial` tells renewals apart.
    QByteArray certificate(unsigned char serial) const
    {
        // The certificate's fields are set before gnutls_x509_crt_sign2 runs, because the
        // signature covers them; a field changed afterwards would not match it.
        gnutls_x509_crt_t crt;
        gnutls_x509_crt_init(&crt);
        gnutls_x509_crt_set_version(crt, 3);
        // The serial is one byte long, so two certificates of this key differ in it as long as the
        // callers pass different values, such as 1 and 2.
        gnutls_x509_crt_set_serial(crt, &serial, 1);
        // The last argument is the length of the name: "gw.lab.test" has 11 characters. It must
        // change together with the text.
        gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, "gw.lab.test", 11);
        // Starting a minute in the past keeps the certificate valid even if the clock is read
        // slightly differently elsewhere; it runs out an hour from now.
        gnutls_x509_crt_set_activation_time(crt, std::time(nullptr) - 60);
        gnutls_x509_crt_set_expiration_time(crt, std::time(nullptr) + 3600);
        gnutls_x509_crt_set_key(crt, key_);
        // The certificate is passed as its own issuer, which makes it self-signed.
        gnutls_x509_crt_sign2(crt, crt, key_, GNUTLS_DIG_SHA256, 0);
        gnutls_datum_t der = {nullptr, 0};
        gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &der);
        // The constructor copies the bytes, so the buffer that the export allocated can be freed
        // right after.
        QByteArray bytes(reinterpret_cast<const char*>(der.data), int(der.size));
        gnutls_free(der.data);
        gnutls_x509_crt_deinit(crt);
        return bytes;
    }

    // Digest of the SubjectPublicKeyInfo, as the profile stores it.
    QByteArray key_digest(gnutls_digest_algorithm_t algorithm) const
    {
        gnutls_privkey_t priv;
        gnutls_privkey_init(&priv);
        // The public key functions want the abstract key type. With flags 0 the import does not
        // take over key_, which therefore stays with this object and is released by its
        // destructor.
        gnutls_privkey_import_x509(priv, key_, 0);
        gnutls_pubkey_t pub;
        gnutls_pubkey_init(&pub);
        gnutls_pubkey_import_privkey(pub, priv, 0, 0);
        gnutls_datum_t spki = {nullptr, 0};
        gnutls_pubkey_export2(pub, GNUTLS_X509_FMT_DER, &spki);
        // The buffer gets the length of the chosen algorithm, 20 bytes for SHA-1 or 32 for
        // SHA-256, because gnutls_hash_fast writes straight into it without being told its size.
        QByteArray digest(int(gnutls_hash_get_len(algorithm)), 0);
        gnutls_hash_fast(algorithm, spki.data, spki.size, digest.data());
        gnutls_free(spki.data);
        gnutls_pubkey_deinit(pub);
        gnutls_privkey_deinit(priv);
        return digest;
    }

private:
    gnutls_x509_privkey_t key_;
};

// Wraps the array without copying it, so the array must outlive the use of the result. A temporary
// such as certificate(2) lasts until the end of the full expression, which covers the call it is
// passed to. The const_cast is there because the struct's data pointer is not const.
gnutls_datum_t datum(const QByteArray& bytes)
{
    return {reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData())), unsigned(bytes.size())};
}

// The tests compare titles with this text in full, so a change of wording in the question has to
// be made here as well.
const char first_contact[] =
    "You are connecting for the first time to this peer. Is the information provided below accurate?";
// The question's first line, with the library's reason.
const QString not_verified = "The gateway's certificate could not be verified: signer not found.\n";
const char changed_key[] =
    "This peer is known and associated with a different key. It may be that the server has multiple keys "
    "or you are (or were in the past) under attack. Do you want to proceed?";

}  // namespace

// Each test starts from a cleared store and a new profile made in init(), while the two keys are
// made once and shared by the tests. A test queues the user's answer in ui_, calls check(), and
// then looks at the return value, the recorded questions and log lines, and the pin in the profile
// or the store.
class TestPeerKeyCheck : public QObject {
    Q_OBJECT

private:
    // Declared before settings_, so it is destroyed after it: the settings can still write their
    // file before the directory is removed.
    QTemporaryDir dir_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<ServerProfile> profile_;
    RecordingUi ui_;
    TestKey gateway_key_;
    TestKey other_key_;

    // Only the certificate varies between calls. The fingerprint, details and reason are fixed
    // texts, not derived from the certificate, so that the tests can find them unchanged in the
    // question.
    int check(const QByteArray& certificate)
    {
        return check_peer_key(profile_.get(), &ui_, datum(certificate), "pin-sha256:abc",
                              "Subject: gw.lab.test", "signer not found", false);
    }

    // What the store holds for the profile, read back through a fresh profile.
    std::pair<unsigned, QByteArray> stored_pin()
    {
        // The profile is loaded by name from the settings and not taken from profile_, so a pin
        // that was set in memory but not saved does not show up here.
        settings_->sync();
        ServerProfile stored(settings_.get());
        stored.load("Lab");
        return {stored.server_hash_algorithm(), stored.server_hash()};
    }

private slots:
    void init()
    {
        // The same file name is used for each test, hence the clear() that follows.
        settings_ = std::make_unique<QSettings>(dir_.filePath("store.ini"), QSettings::IniFormat);
        settings_->clear();
        profile_ = std::make_unique<ServerProfile>(settings_.get());
        profile_->set_profile_name("Lab");
        profile_->set_gateway("198.18.0.1:4443");
        ui_ = RecordingUi();
    }

    void trust_database_results()
    {
        // Walks one database through its states: no pin, pin stored, same key, renewed
        // certificate, foreign key. The order matters, since the later results depend on the
        // store() call in the middle.
        ProfileTrustDb trust;
        QCOMPARE(trust.init(profile_.get()), 0);
        const QByteArray cert = gateway_key_.certificate(1);
        QCOMPARE(trust.verify(datum(cert)), GNUTLS_E_NO_CERTIFICATE_FOUND);
        QCOMPARE(trust.store(datum(cert)), 0);
        QCOMPARE(profile_->server_hash_algorithm(), unsigned(GNUTLS_DIG_SHA1));
        QCOMPARE(profile_->server_hash(), gateway_key_.key_digest(GNUTLS_DIG_SHA1));
        QCOMPARE(trust.verify(datum(cert)), 0);
        // Serial 2 gives different certificate bytes but the same public key, and the pin covers
        // the key alone.
        QCOMPARE(trust.verify(datum(gateway_key_.certificate(2))), 0);
        // Same name and same serial as the pinned certificate, so the key is what makes the
        // difference.
        QCOMPARE(trust.verify(datum(other_key_.certificate(1))), GNUTLS_E_CERTIFICATE_KEY_MISMATCH);
    }

    void first_contact_accepted_pins_the_key_and_saves()
    {
        // An empty answer still counts as consent here; refusal is expressed with cancel().
        ui_.answer("");
        QCOMPARE(check(gateway_key_.certificate(1)), 0);
        QCOMPARE(ui_.questions.size(), 1);
        const auto& q = ui_.questions[0];
        QCOMPARE(q.title, not_verified + first_contact);
        QCOMPARE(q.label, QString("Host: 198.18.0.1:4443\nKey fingerprint: pin-sha256:abc"));
        QCOMPARE(q.accept_caption, QString("The information is accurate"));
        QCOMPARE(q.details, QString("Subject: gw.lab.test"));
        QCOMPARE(ui_.lines, QStringList({"peer is unknown", "saving peer's public key"}));
        QCOMPARE(stored_pin(),
                 std::make_pair(unsigned(GNUTLS_DIG_SHA1), gateway_key_.key_digest(GNUTLS_DIG_SHA1)));

        // Known now, also in a renewed certificate: no question.
        ui_ = RecordingUi();
        QCOMPARE(check(gateway_key_.certificate(2)), 0);
        QVERIFY(ui_.questions.isEmpty());
        QVERIFY(ui_.lines.isEmpty());
    }

    void refused_question_refuses_the_gateway_and_stores_nothing()
    {
        ui_.cancel();
        QCOMPARE(check(gateway_key_.certificate(1)), -1);
        // Both copies are checked: the profile in memory must be as untouched as the one in the
        // store. An algorithm of 0 means that no pin is set.
        QCOMPARE(profile_->server_hash_algorithm(), 0u);
        QCOMPARE(stored_pin().first, 0u);
        QCOMPARE(ui_.lines, QStringList({"peer is unknown"}));
    }

    void changed_key_gets_the_warning()
    {
        // The pin is put straight into the profile, without a first contact, to reach the changed
        // key case at once.
        profile_->set_server_hash(GNUTLS_DIG_SHA1, gateway_key_.key_digest(GNUTLS_DIG_SHA1));
        ui_.cancel();
        QCOMPARE(check(other_key_.certificate(1)), -1);
        QCOMPARE(ui_.questions.size(), 1);
        QCOMPARE(ui_.questions[0].title, not_verified + changed_key);
        QCOMPARE(ui_.questions[0].accept_caption, QString("The key was changed by the administrator"));
        QCOMPARE(ui_.lines, QStringList({"peer's key has changed!"}));
        // Refusing must leave the old pin in force, otherwise the next connection would accept the
        // new key silently.
        QCOMPARE(profile_->server_hash(), gateway_key_.key_digest(GNUTLS_DIG_SHA1));

        ui_ = RecordingUi();
        ui_.answer("");
        QCOMPARE(check(other_key_.certificate(1)), 0);
        QCOMPARE(profile_->server_hash(), other_key_.key_digest(GNUTLS_DIG_SHA1));
        ui_ = RecordingUi();
        // The recorder is new and has no answer queued: the replaced pin alone has to let the key
        // through.
        QCOMPARE(check(other_key_.certificate(1)), 0);
        QVERIFY(ui_.questions.isEmpty());
    }

    // A pin that is there but damaged must not pass for a first contact:
    // the user would be told nothing was known about this gateway.
    void damaged_stored_digest_gets_the_changed_key_warning()
    {
        // Runs once for each row of the _data function below.
        QFETCH(unsigned, algorithm);
        QFETCH(QByteArray, digest);
        profile_->set_server_hash(algorithm, digest);
        // Either half is enough to count as a pin: the rows include a digest with algorithm 0 and
        // an algorithm with an empty digest.
        QVERIFY(profile_has_pin(*profile_));
        ui_.cancel();
        // The certificate is for the very key the digests were made from, so it is the damage to
        // the pin that brings up the warning.
        QCOMPARE(check(gateway_key_.certificate(1)), -1);
        QCOMPARE(ui_.questions.size(), 1);
        QCOMPARE(ui_.questions[0].title, not_verified + changed_key);
        QCOMPARE(ui_.lines, QStringList({"peer's key has changed!"}));
    }
    void damaged_stored_digest_gets_the_changed_key_warning_data()
    {
        QTest::addColumn<unsigned>("algorithm");
        QTest::addColumn<QByteArray>("digest");
        const QByteArray sha1 = gateway_key_.key_digest(GNUTLS_DIG_SHA1);
        // The digest is 20 bytes long where SHA-256 has 32, so algorithm and length contradict
        // each other.
        QTest::newRow("SHA-1 digest under the SHA-256 number") << unsigned(GNUTLS_DIG_SHA256) << sha1;
        // One byte short of the 20 that SHA-1 gives; comparing just the stored part would wrongly
        // find a match.
        QTest::newRow("cut digest") << unsigned(GNUTLS_DIG_SHA1) << sha1.left(19);
        QTest::newRow("digest without algorithm") << 0u << sha1;
        QTest::newRow("unknown algorithm") << 200u << QByteArray();
        // The null algorithm has a digest length of 0, so an empty digest has the right length for
        // it and would equal the result for any key.
        QTest::newRow("empty digest of the null algorithm") << unsigned(GNUTLS_DIG_NULL) << QByteArray();
    }

    void question_without_a_reason_still_says_it_was_not_verified()
    {
        ui_.cancel();
        QCOMPARE(check_peer_key(profile_.get(), &ui_, datum(gateway_key_.certificate(1)), "pin-sha256:abc",
                                "", "", false),
                 -1);
        // With an empty reason the sentence ends in a full stop, in place of the colon and reason
        // that not_verified carries.
        QCOMPARE(ui_.questions[0].title,
                 QString("The gateway's certificate could not be verified.\n") + first_contact);
        QVERIFY(!profile_has_pin(*profile_));
    }

    void sha256_pin_is_accepted_and_replaced_by_sha1()
    {
        profile_->set_server_hash(GNUTLS_DIG_SHA256, gateway_key_.key_digest(GNUTLS_DIG_SHA256));
        // The pin is compared under the algorithm it was stored with, so a SHA-256 pin needs no
        // question. New pins are written as SHA-1, which the second half shows.
        QCOMPARE(check(gateway_key_.certificate(1)), 0);
        QVERIFY(ui_.questions.isEmpty());

        ui_.answer("");
        QCOMPARE(check(other_key_.certificate(1)), 0);
        QCOMPARE(profile_->server_hash_algorithm(), unsigned(GNUTLS_DIG_SHA1));
        // 20 bytes is the SHA-1 length; a leftover SHA-256 digest would have 32.
        QCOMPARE(profile_->server_hash().size(), 20);
    }
};

// The user interface is a recorder, so the test needs an event loop at most and no display.
QTEST_GUILESS_MAIN(TestPeerKeyCheck)
#include "test_peer_key_check.moc"
