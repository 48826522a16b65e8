// What the trusted authorities say about the gateway's chain, on chains made
// here: one reason, the first in the library's order of precedence.

#include <ctime>
#include <memory>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "session/peer_chain_check.h"

namespace {

// A certificate and its key; signed by an issuer, or by itself.
class TestCert {
public:
    // The defaults describe a valid leaf: active since a minute ago, expiring in an hour. A test
    // changes just the fields that its case is about.
    struct Options {
        const char* name = "gw.lab.test";
        bool ca = false;
        long valid_from = -60;  // seconds from now
        long valid_until = 3600;
        gnutls_digest_algorithm_t digest = GNUTLS_DIG_SHA256;
    };

    // Builds the whole certificate in one go. A null issuer makes it self-signed; otherwise the
    // issuer is needed during this call alone, as no pointer to it is kept.
    TestCert(const Options& options, const TestCert* issuer)
    {
        // Shared by all certificates of the run, so that two from the same issuer differ in serial
        // number. The first gets 1; one byte lasts for 255 before it wraps to 0.
        static unsigned char serial = 0;
        ++serial;
        gnutls_x509_privkey_init(&key_);
        // The size argument carries a curve instead of a bit count, which is what
        // GNUTLS_CURVE_TO_BITS is for. An elliptic curve key is also much quicker to make than an
        // RSA key.
        gnutls_x509_privkey_generate(key_, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1),
                                     0);
        gnutls_x509_crt_init(&crt_);
        gnutls_x509_crt_set_version(crt_, 3);
        gnutls_x509_crt_set_serial(crt_, &serial, 1);
        gnutls_x509_crt_set_dn_by_oid(crt_, GNUTLS_OID_X520_COMMON_NAME, 0, options.name,
                                      unsigned(qstrlen(options.name)));
        // FSAN_SET replaces the alternative names and FSAN_APPEND adds to them, so the DNS name
        // has to come before the address below.
        gnutls_x509_crt_set_subject_alt_name(crt_, GNUTLS_SAN_DNSNAME, options.name,
                                             unsigned(qstrlen(options.name)), GNUTLS_FSAN_SET);
        // The address ::1 in network byte order, as the extension stores it; the "[::1]" row
        // matches against it.
        const unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        gnutls_x509_crt_set_subject_alt_name(crt_, GNUTLS_SAN_IPADDRESS, loopback6, sizeof loopback6,
                                             GNUTLS_FSAN_APPEND);
        // Both limits count from now, so a valid_until of -60 expired a minute ago, while 3600 and
        // 7200 give a period that starts in an hour.
        gnutls_x509_crt_set_activation_time(crt_, std::time(nullptr) + options.valid_from);
        gnutls_x509_crt_set_expiration_time(crt_, std::time(nullptr) + options.valid_until);
        gnutls_x509_crt_set_basic_constraints(crt_, options.ca ? 1 : 0, -1);
        // Signing certificates needs its own usage bit. A certificate made without the ca option
        // lacks both this bit and the CA flag, which is how the "signer not a CA" rows get their
        // bad signer.
        gnutls_x509_crt_set_key_usage(crt_, options.ca
                                                ? GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_DIGITAL_SIGNATURE
                                                : GNUTLS_KEY_DIGITAL_SIGNATURE);
        gnutls_x509_crt_set_key(crt_, key_);
        // Signing comes last because the signature covers every field set above; a later change
        // would make it invalid. The issuer name is also taken from the signing certificate here.
        gnutls_x509_crt_sign2(crt_, issuer ? issuer->crt_ : crt_, issuer ? issuer->key_ : key_,
                              options.digest, 0);
    }
    ~TestCert()
    {
        gnutls_x509_crt_deinit(crt_);
        gnutls_x509_privkey_deinit(key_);
    }
    // The destructor frees the raw GnuTLS handles, so a copy would free them a second time.
    TestCert(const TestCert&) = delete;
    TestCert& operator=(const TestCert&) = delete;

    QByteArray exported(gnutls_x509_crt_fmt_t format) const
    {
        gnutls_datum_t out = {nullptr, 0};
        gnutls_x509_crt_export2(crt_, format, &out);
        // Copies the bytes with an explicit size, since DER can contain zeros; the buffer GnuTLS
        // allocated can then be freed before returning.
        QByteArray bytes(reinterpret_cast<const char*>(out.data), int(out.size));
        gnutls_free(out.data);
        return bytes;
    }

private:
    gnutls_x509_crt_t crt_ = nullptr;
    gnutls_x509_privkey_t key_ = nullptr;
};

// Starts from the defaults and applies one change, so that an altered Options can be written as a
// single expression. It takes a plain function pointer, hence lambdas without captures.
TestCert::Options with(void (*change)(TestCert::Options&))
{
    TestCert::Options options;
    change(options);
    return options;
}

}  // namespace

class TestPeerChainCheck : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString ca_file_;
    std::unique_ptr<TestCert> root_;
    // A second authority that is left out of the CA file, so chains it signs end at an unknown
    // signer.
    std::unique_ptr<TestCert> stranger_;

private slots:
    // Qt Test runs this once before the other slots, which share both authorities and the CA file.
    // Only root_ is written to that file.
    void initTestCase()
    {
        root_ = std::make_unique<TestCert>(with([](TestCert::Options& o) {
                                               o.name = "Lab CA";
                                               o.ca = true;
                                           }),
                                           nullptr);
        stranger_ = std::make_unique<TestCert>(with([](TestCert::Options& o) {
                                                   o.name = "Other CA";
                                                   o.ca = true;
                                               }),
                                               nullptr);
        ca_file_ = dir_.filePath("ca.pem");
        QFile file(ca_file_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope, so the PEM text is on disk
        // before a test reads it.
        file.write(root_->exported(GNUTLS_X509_FMT_PEM));
    }

    // A leaf (with an intermediate between it and the root when asked) at a host.
    void reasons()
    {
        QFETCH(int, leaf_kind);
        QFETCH(int, middle_kind);
        QFETCH(QString, host);
        QFETCH(QString, reason);
        // Indexed by the enum in reasons_data(), so the order of the two must agree: good is 0,
        // the unchanged defaults, and expired_ca is 5, the last entry.
        const TestCert::Options kinds[] = {
            {},
            with([](TestCert::Options& o) { o.valid_until = -60; }),
            with([](TestCert::Options& o) {
                o.valid_from = 3600;
                o.valid_until = 7200;
            }),
            with([](TestCert::Options& o) {
                o.name = "Lab intermediate";
                o.ca = true;
            }),
            with([](TestCert::Options& o) { o.name = "Lab intermediate"; }),
            with([](TestCert::Options& o) {
                o.name = "Lab intermediate";
                o.ca = true;
                o.valid_until = -60;
            }),
        };
        QByteArrayList chain;
        std::unique_ptr<TestCert> middle;
        // The root signs the leaf unless a middle certificate takes its place; that one is itself
        // signed by the root.
        const TestCert* issuer = root_.get();
        if (middle_kind >= 0) {
            middle = std::make_unique<TestCert>(kinds[middle_kind], root_.get());
            issuer = middle.get();
        }
        const TestCert leaf(kinds[leaf_kind], issuer);
        // Leaf first, then its issuer, the order in which a TLS server sends them. The root is not
        // in the chain and has to come from ca_file_.
        chain.append(leaf.exported(GNUTLS_X509_FMT_DER));
        if (middle)
            chain.append(middle->exported(GNUTLS_X509_FMT_DER));
        QCOMPARE(peer_chain_failure(chain, ca_file_, host), reason);
    }
    void reasons_data()
    {
        // Cast to int in the rows, because the columns are declared as int and Qt Test checks the
        // type of each value streamed in.
        enum {
            good,
            expired,
            not_yet,
            ca,
            not_ca,
            expired_ca
        };
        QTest::addColumn<int>("leaf_kind");
        QTest::addColumn<int>("middle_kind");  // -1: signed by the root itself
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("reason");
        QTest::newRow("verifies") << int(good) << -1 << "gw.lab.test"
                                  << "";
        QTest::newRow("through an intermediate") << int(good) << int(ca) << "gw.lab.test"
                                                 << "";
        // The brackets of a URL host must come off before the address can match the certificate's
        // ::1 entry.
        QTest::newRow("IPv6 address in brackets") << int(good) << -1 << "[::1]"
                                                  << "";
        QTest::newRow("other host") << int(good) << -1 << "vpn.example.com"
                                    << "certificate does not match hostname";
        QTest::newRow("expired") << int(expired) << -1 << "gw.lab.test"
                                 << "certificate expired";
        QTest::newRow("not yet valid") << int(not_yet) << -1 << "gw.lab.test"
                                       << "certificate not yet activated";
        QTest::newRow("expired, other host: the chain first") << int(expired) << -1 << "vpn.example.com"
                                                              << "certificate expired";
        QTest::newRow("signer not a CA") << int(good) << int(not_ca) << "gw.lab.test"
                                         << "signer not a CA certificate";
        // Two faults at once, an expired leaf and a signer without CA rights; a single reason
        // comes back, and the signer's wins.
        QTest::newRow("signer not a CA, leaf expired: the signer first")
            << int(expired) << int(not_ca) << "gw.lab.test"
            << "signer not a CA certificate";
        // The leaf itself is still valid here, so the dates of the intermediate count too, and
        // with the same wording as for a leaf.
        QTest::newRow("intermediate expired") << int(good) << int(expired_ca) << "gw.lab.test"
                                              << "certificate expired";
    }

    // Four different causes end in the same reason: an unknown authority, an empty chain, bytes
    // that do not parse, and a CA file that does not exist.
    void chains_that_cannot_be_checked()
    {
        const TestCert leaf(TestCert::Options{}, stranger_.get());
        const QByteArrayList stranger_chain = {leaf.exported(GNUTLS_X509_FMT_DER)};
        QCOMPARE(peer_chain_failure(stranger_chain, ca_file_, "gw.lab.test"), QString("signer not found"));
        QCOMPARE(peer_chain_failure({}, ca_file_, "gw.lab.test"), QString("signer not found"));
        QCOMPARE(peer_chain_failure({QByteArray("not DER at all")}, ca_file_, "gw.lab.test"),
                 QString("signer not found"));
        // Signed by the root with default options, like the "verifies" row, so the missing CA file
        // alone accounts for the failure.
        const TestCert own(TestCert::Options{}, root_.get());
        const QByteArrayList chain = {own.exported(GNUTLS_X509_FMT_DER)};
        QCOMPARE(peer_chain_failure(chain, dir_.filePath("missing.pem"), "gw.lab.test"),
                 QString("signer not found"));
    }
};

QTEST_GUILESS_MAIN(TestPeerChainCheck)
#include "test_peer_chain_check.moc"
