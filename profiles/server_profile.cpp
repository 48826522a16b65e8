#include "server_profile.h"

#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QVector>
#include <QThread>
#include <gnutls/gnutls.h>
#include <memory>

#include "secret_protection.h"
#include "tls_text.h"

namespace {

const QString group_prefix = QStringLiteral("server:");

// QSettings is reentrant, not thread-safe: the shared object is used only on the
// thread it lives on; any other thread gets an object of its own on the same store
// for the length of one call.
class ThreadSettings {
public:
    explicit ThreadSettings(QSettings *shared)
    {
        if (shared->thread() == QThread::currentThread()) {
            settings_ = shared;
            return;
        }
        if (shared->organizationName().isEmpty())
            own_.reset(new QSettings(shared->fileName(), shared->format()));
        else
            own_.reset(new QSettings(shared->format(), shared->scope(), shared->organizationName(),
                                     shared->applicationName()));
        settings_ = own_.get();
    }
    ~ThreadSettings()
    {
        if (own_)
            own_->sync();
    }
    QSettings *operator->() const { return settings_; }

private:
    std::unique_ptr<QSettings> own_;
    QSettings *settings_;
};

// Held while a group is read or written as a whole, so that a load never sees half
// of a save made on another thread. Nothing that can prompt runs under it.
QMutex store_lock;

using StoredGroup = QHash<QString, QVariant>;

StoredGroup read_group(QSettings *shared, const QString &group)
{
    QMutexLocker lock(&store_lock);
    ThreadSettings settings(shared);
    settings->beginGroup(group);
    StoredGroup values;
    for (const QString &key : settings->childKeys())
        values.insert(key, settings->value(key));
    settings->endGroup();
    return values;
}

void write_group(QSettings *shared, const QString &group, const QVector<QPair<QString, QVariant>> &values)
{
    QMutexLocker lock(&store_lock);
    ThreadSettings settings(shared);
    settings->beginGroup(group);
    for (const auto &v : values)
        settings->setValue(v.first, v.second);
    settings->endGroup();
}

} // namespace

ServerProfile::ServerProfile(QSettings *settings)
    : settings_(settings)
{
}

ServerProfile::~ServerProfile()
{
    secure_wipe(password_);
    secure_wipe(token_string_);
}

void ServerProfile::set_server_hash(unsigned algorithm, const QByteArray &hash)
{
    server_hash_algorithm_ = algorithm;
    server_hash_ = hash;
}

void ServerProfile::set_window(QWidget *window)
{
    client.set_window(window);
}

void ServerProfile::clear_password()
{
    secure_wipe(password_);
}

void ServerProfile::clear_group_name()
{
    group_name_.clear();
}

void ServerProfile::clear_ca_cert()
{
    ca_cert.clear();
}

void ServerProfile::clear_client_cert()
{
    client.cert.clear();
}

void ServerProfile::clear_client_key()
{
    client.key.clear();
}

void ServerProfile::clear_server_hash()
{
    server_hash_.clear();
    server_hash_algorithm_ = 0;
}

QString ServerProfile::server_hash_text() const
{
    if (server_hash_algorithm_ == 0)
        return QString();
    return QString::fromLatin1(gnutls_mac_get_name(gnutls_mac_algorithm_t(server_hash_algorithm_)))
        + QLatin1Char(':') + QString::fromLatin1(server_hash_.toHex());
}

int ServerProfile::load(const QString &name)
{
    profile_name_ = name;
    const StoredGroup stored = read_group(settings_, group_prefix + name);
    auto value = [&stored](const char *key) { return stored.value(QLatin1String(key)); };
    int result = 0;

    gateway_ = value("server").toString();
    if (gateway_.isEmpty())
        gateway_ = name;
    username_ = value("username").toString();
    batch_mode_ = value("batch").toBool();
    use_proxy_ = value("proxy").toBool();
    disable_udp_ = value("disable-udp").toBool();
    minimize_on_connect_ = value("minimize-on-connect").toBool();

    if (batch_mode_) {
        group_name_ = value("groupname").toString();
        if (!unprotect_value(gateway_, value("password").toByteArray(), password_))
            result = -1;
    }

    QByteArray pem = value("ca-cert").toByteArray();
    if (!pem.isEmpty() && ca_cert.import_data(pem) < 0) {
        last_error_ = ca_cert.last_error();
        result = -1;
    }
    pem = value("client-cert").toByteArray();
    if (!pem.isEmpty() && client.cert.import_data(pem) < 0) {
        last_error_ = client.cert.last_error();
        result = -1;
    }

    QString key_text;
    if (!unprotect_value(gateway_, value("client-key").toByteArray(), key_text))
        result = -1;
    if (is_credential_url(key_text)) {
        // save() stores the URL's UTF-8 bytes one per character.
        client.key.import_file(QString::fromUtf8(key_text.toLatin1()));
    } else {
        QByteArray key_bytes = key_text.toLatin1();
        client.key.import_data(key_bytes);
        secure_wipe(key_bytes);
    }
    secure_wipe(key_text);

    server_hash_ = value("server-hash").toByteArray();
    server_hash_algorithm_ = unsigned(value("server-hash-algo").toInt());
    if (!unprotect_value(gateway_, value("token-str").toByteArray(), token_string_))
        result = -1;
    token_type_ = value("token-type").toInt();
    return result;
}

int ServerProfile::save()
{
    QVector<QPair<QString, QVariant>> values;
    auto put = [&values](const char *key, const QVariant &v) { values.append({QLatin1String(key), v}); };
    put("server", gateway_);
    put("batch", batch_mode_);
    put("proxy", use_proxy_);
    put("disable-udp", disable_udp_);
    put("minimize-on-connect", minimize_on_connect_);
    put("username", username_);
    if (batch_mode_) {
        put("password", protect_value(gateway_, password_));
        put("groupname", group_name_);
    }

    QByteArray pem;
    ca_cert.export_data(pem);
    put("ca-cert", pem);
    client.cert.export_data(pem);
    put("client-cert", pem);

    QByteArray key_bytes;
    client.key.export_data(key_bytes);
    QString key_text = QString::fromLatin1(key_bytes);
    secure_wipe(key_bytes);
    put("client-key", protect_value(gateway_, key_text));
    secure_wipe(key_text);

    put("server-hash", server_hash_);
    put("server-hash-algo", server_hash_algorithm_);
    put("token-str", protect_value(gateway_, token_string_));
    put("token-type", token_type_);
    write_group(settings_, group_prefix + profile_name_, values);
    return 0;
}

int ServerProfile::import_ca_cert(const QString &file)
{
    int rc = ca_cert.import_file(file);
    last_error_ = ca_cert.last_error();
    return rc;
}

int ServerProfile::import_client_cert(const QString &file)
{
    int rc = client.import_cert(file);
    last_error_ = client.last_error();
    if (rc == 0)
        return 0;
    rc = client.import_pkcs12(file);
    last_error_ = client.last_error();
    return rc;
}

int ServerProfile::import_client_key(const QString &file)
{
    int rc = client.import_key(file);
    last_error_ = client.last_error();
    return rc;
}

QString ServerProfile::ca_cert_file()
{
    QString name;
    if (ca_cert.is_set())
        ca_cert.export_to_temp_file(name);
    return name;
}

QString ServerProfile::client_cert_file()
{
    QString name;
    if (client.cert.is_set())
        client.cert.export_to_temp_file(name);
    return name;
}

QString ServerProfile::client_key_file()
{
    QString name;
    if (client.key.is_set())
        client.key.export_to_temp_file(name);
    return name;
}

QString ServerProfile::client_key_url() const
{
    return client.key.is_set() ? client.key.key_url() : QString();
}

QStringList list_profiles(QSettings *settings)
{
    QMutexLocker lock(&store_lock);
    ThreadSettings s(settings);
    QStringList names;
    const QString suffix = QStringLiteral("/server");
    for (const QString &key : s->allKeys()) {
        if (key.startsWith(group_prefix) && key.endsWith(suffix))
            names << key.mid(group_prefix.size(), key.size() - group_prefix.size() - suffix.size());
    }
    return names;
}

void remove_profile(QSettings *settings, const QString &name)
{
    QMutexLocker lock(&store_lock);
    ThreadSettings s(settings);
    const QString prefix = group_prefix + name + QLatin1Char('/');
    for (const QString &key : s->allKeys()) {
        if (key.startsWith(prefix))
            s->remove(key);
    }
}
