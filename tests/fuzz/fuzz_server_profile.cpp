// ServerProfile::load on a settings group whose every key holds an arbitrary
// value of any type the store can give back, secrets sealed or not. The load
// must not crash, and what it loaded must survive a save and a second load
// unchanged (nothing lost, nothing torn), and a profile that loaded cleanly
// loads cleanly again. (A value that did not load, such as a secret that does
// not open, may be kept as stored and fail the second load too.)

#include <cstdlib>
#include <cstring>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "fuzz_input.h"
#include "fuzz_require.h"
#include "platform/secret_protection.h"
#include "private_home.h"
#include "profiles/server_profile.h"
#include "qt_bytes.h"

namespace {

// In the order ServerProfile::load reads them; "server" comes first so that
// the sealed values below can be sealed for the gateway the load will see.
const char* const keys[] = {
    "server",           "username",  "batch",      "proxy",       "disable-udp", "minimize-on-connect",
    "groupname",        "password",  "ca-cert",    "client-cert", "client-key",  "server-hash",
    "server-hash-algo", "token-str", "token-type",
};

QVariant value_of(FuzzInput& in, const QString& gateway)
{
    switch (in.byte() % 12) {
    case 0:
        return QVariant();
    case 1:
        return QString::fromUtf8(bytes_of(in.text()));
    case 2:
        return QString::fromLatin1(bytes_of(in.text()));
    case 3:
        return bytes_of(in.long_text(1 << 16));
    case 4:
        return in.flag();
    case 5:
        return int(in.u32());
    case 6:
        return uint(in.u32());
    case 7:
        return qlonglong(uint64_t(in.u32()) << 32 | in.u32());
    case 8: {
        uint64_t bits = uint64_t(in.u32()) << 32 | in.u32();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case 9: {
        QStringList list;
        for (int n = in.byte() % 4; n > 0; --n)
            list << QString::fromUtf8(bytes_of(in.text()));
        return list;
    }
    case 10:
        return protect_value(gateway, QString::fromUtf8(bytes_of(in.long_text(1 << 16))));
    default:
        return protect_value(gateway + QLatin1Char('.'), QString::fromUtf8(bytes_of(in.text())));
    }
}

QByteArray ca_pem(ServerProfile& p)
{
    QByteArray pem;
    p.ca_cert.export_data(pem);
    return pem;
}

QByteArray client_cert_pem(ServerProfile& p)
{
    QByteArray pem;
    p.client.cert.export_data(pem);
    return pem;
}

QByteArray key_bytes(ServerProfile& p)
{
    QByteArray bytes;
    p.client.key.export_data(bytes);
    return bytes;
}

QSettings* store;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const QString home = QString::fromStdString(private_home());
    FUZZ_REQUIRE(protection_available());
    // One store for the whole run, emptied before each input; it is never
    // written to disk while the run lasts.
    store = new QSettings(home + QStringLiteral("/profiles.ini"), QSettings::IniFormat);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    store->clear();
    const QString name = QString::fromUtf8(bytes_of(in.text()));
    store->beginGroup(QStringLiteral("server:") + name);
    QString gateway = name;
    for (const char* key : keys) {
        const QVariant value = value_of(in, gateway);
        if (value.isValid())
            store->setValue(QLatin1String(key), value);
        if (std::strcmp(key, "server") == 0 && !value.toString().isEmpty())
            gateway = value.toString();
    }
    store->endGroup();

    ServerProfile first(store);
    const int result = first.load(name);
    FUZZ_REQUIRE(result == 0 || result == -1);
    FUZZ_REQUIRE(first.profile_name() == name);
    FUZZ_REQUIRE(first.save() == 0);

    ServerProfile second(store);
    FUZZ_REQUIRE(second.load(name) == 0 || result != 0);
    FUZZ_REQUIRE(second.gateway() == first.gateway());
    FUZZ_REQUIRE(second.username() == first.username());
    FUZZ_REQUIRE(second.batch_mode() == first.batch_mode());
    FUZZ_REQUIRE(second.use_proxy() == first.use_proxy());
    FUZZ_REQUIRE(second.disable_udp() == first.disable_udp());
    FUZZ_REQUIRE(second.minimize_on_connect() == first.minimize_on_connect());
    FUZZ_REQUIRE(second.password() == first.password());
    FUZZ_REQUIRE(second.group_name() == first.group_name());
    FUZZ_REQUIRE(ca_pem(second) == ca_pem(first));
    FUZZ_REQUIRE(client_cert_pem(second) == client_cert_pem(first));
    FUZZ_REQUIRE(key_bytes(second) == key_bytes(first));
    FUZZ_REQUIRE(second.client_key_url() == first.client_key_url());
    FUZZ_REQUIRE(second.server_hash() == first.server_hash());
    FUZZ_REQUIRE(second.server_hash_algorithm() == first.server_hash_algorithm());
    FUZZ_REQUIRE(second.token_string() == first.token_string());
    FUZZ_REQUIRE(second.token_type() == first.token_type());
    return 0;
}
