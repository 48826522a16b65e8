#include "profiles/server_profile.h"

#include <memory>

#include <gnutls/gnutls.h>

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QThread>
#include <QVector>

#include "platform/secret_protection.h"
#include "profiles/tls_text.h"

namespace {

const QString group_prefix = QStringLiteral("server:");

// QSettings is reentrant, not thread-safe: the shared object is used only on the
// thread it lives on; any other thread gets an object of its own on the same store
// for the length of one call.
class ThreadSettings {
public:
    explicit ThreadSettings(QSettings* shared)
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
    QSettings* operator->() const { return settings_; }

private:
    std::unique_ptr<QSettings> own_;
    QSettings* settings_;
};

// Held while a group is read or written as a whole, so that a load never sees half
// of a save made on another thread. Nothing that can prompt runs under it.
QMutex store_lock;

using StoredGroup = QHash<QString, QVariant>;

StoredGroup read_group(QSettings* shared, const QString& group)
{
    QMutexLocker lock(&store_lock);
    ThreadSettings settings(shared);
    settings->beginGroup(group);
    StoredGroup values;
    for (const QString& key : settings->childKeys())
        values.insert(key, settings->value(key));
    settings->endGroup();
    return values;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("ServerProfile", text);
}

// The secret a key holds, for messages.
QString secret_name(const QString& key)
{
    if (key == QLatin1String("password"))
        return tr("password");
    if (key == QLatin1String("token-str"))
        return tr("token");
    return tr("private key");
}

}  // namespace

ServerProfile::ServerProfile(QSettings* settings) : settings_(settings) {}

ServerProfile::~ServerProfile()
{
    secure_wipe(password_);
    secure_wipe(token_string_);
}

void ServerProfile::set_server_hash(unsigned algorithm, const QByteArray& hash)
{
    server_hash_algorithm_ = algorithm;
    server_hash_ = hash;
}

void ServerProfile::set_window(QWidget* window)
{
    client.set_window(window);
}

void ServerProfile::clear_password()
{
    secure_wipe(password_);
    // A stored password that did not open is given up too: the next save writes the empty one.
    if (unopened_.remove(QStringLiteral("password")))
        written_.remove(QStringLiteral("password"));
}

void ServerProfile::set_aside_saved_login()
{
    secure_wipe(password_);
    group_name_.clear();
    // Compared with the emptied values, a save finds nothing to write for them.
    written_.insert(QStringLiteral("password"), secret_digest(QString()));
    written_.insert(QStringLiteral("groupname"), QString());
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
    if (unopened_.remove(QStringLiteral("client-key")))
        written_.remove(QStringLiteral("client-key"));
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
    return QString::fromLatin1(gnutls_mac_get_name(gnutls_mac_algorithm_t(server_hash_algorithm_))) +
           QLatin1Char(':') + QString::fromLatin1(server_hash_.toHex());
}

int ServerProfile::load(const QString& name)
{
    profile_name_ = name;
    const QString group = group_prefix + name;
    const StoredGroup stored = read_group(settings_, group);
    auto value = [&stored](const char* key) { return stored.value(QLatin1String(key)); };
    QStringList errors;
    unopened_.clear();
    waiting_for_key_.clear();
    // A protected value that does not open leaves its field empty and is kept as stored.
    auto open_secret = [&](const char* key, QString& text) {
        const QByteArray bytes = value(key).toByteArray();
        QString why;
        if (unprotect_value(gateway_, bytes, text, &why))
            return;
        unopened_.insert(QLatin1String(key), bytes);
        if (!protection_available())
            waiting_for_key_ << QLatin1String(key);
        errors << tr("The saved %1 could not be opened: %2.").arg(secret_name(QLatin1String(key)), why);
    };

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
        open_secret("password", password_);
    }

    QByteArray pem = value("ca-cert").toByteArray();
    if (!pem.isEmpty() && ca_cert.import_data(pem) < 0)
        errors << ca_cert.last_error();
    pem = value("client-cert").toByteArray();
    if (!pem.isEmpty() && client.cert.import_data(pem) < 0)
        errors << client.cert.last_error();

    QString key_text;
    open_secret("client-key", key_text);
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
    open_secret("token-str", token_string_);
    token_type_ = value("token-type").toInt();

    // What is now in memory is what the store holds, as far as saves are concerned.
    written_.clear();
    for (Value& v : values()) {
        written_.insert(QLatin1String(v.key), v.value);
        secure_wipe(v.text);
    }
    written_group_ = group;
    written_entropy_ = gateway_;
    last_error_ = errors.join(QLatin1Char('\n'));
    return errors.isEmpty() ? 0 : -1;
}

QVector<ServerProfile::Value> ServerProfile::values()
{
    QVector<Value> v;
    auto plain = [&v](const char* key, const QVariant& value) { v.append({key, value, false, QString()}); };
    // A save compares a secret by its digest, so no second copy stays in memory.
    auto secret = [&v](const char* key, const QString& text) {
        v.append({key, secret_digest(text), true, text});
    };
    plain("server", gateway_);
    plain("batch", batch_mode_);
    plain("proxy", use_proxy_);
    plain("disable-udp", disable_udp_);
    plain("minimize-on-connect", minimize_on_connect_);
    plain("username", username_);
    if (batch_mode_) {
        secret("password", password_);
        plain("groupname", group_name_);
    }
    QByteArray pem;
    ca_cert.export_data(pem);
    plain("ca-cert", pem);
    client.cert.export_data(pem);
    plain("client-cert", pem);
    QByteArray key_bytes;
    client.key.export_data(key_bytes);
    QString key_text = QString::fromLatin1(key_bytes);
    secure_wipe(key_bytes);
    secret("client-key", key_text);
    secure_wipe(key_text);  // only emptied: the copy in the list is wiped by the caller
    plain("server-hash", server_hash_);
    plain("server-hash-algo", server_hash_algorithm_);
    secret("token-str", token_string_);
    plain("token-type", token_type_);
    return v;
}

QStringList ServerProfile::secrets_waiting_for_key(const QVector<Value>& current) const
{
    QStringList names;
    for (const Value& v : current) {
        const QString key = QLatin1String(v.key);
        if (v.secret && v.text.isEmpty() && unopened_.contains(key) && waiting_for_key_.contains(key))
            names << secret_name(key);
    }
    return names;
}

int ServerProfile::write(const QStringList& only)
{
    const QString group = group_prefix + profile_name_;
    QVector<Value> current = values();
    QStringList errors;
    // The gateway is the entropy of the kept secrets: changed now, they would never open.
    const QStringList waiting =
        gateway_ != written_entropy_ ? secrets_waiting_for_key(current) : QStringList();
    if (!waiting.isEmpty()) {
        const QString names = waiting.join(QStringLiteral(", "));
        errors << tr("The gateway was not changed: the saved %1 could not be opened, and only opens with the "
                     "gateway %2. Mend the key file or enter the %1 again, then change the gateway.")
                      .arg(names, written_entropy_);
        gateway_ = written_entropy_;
        for (Value& v : current)
            secure_wipe(v.text);
        current = values();
    }
    {
        QMutexLocker lock(&store_lock);
        ThreadSettings settings(settings_);
        settings->beginGroup(group);
        // A group new to this object, or one removed meanwhile, is written whole.
        const bool whole = group != written_group_ || !settings->contains(QStringLiteral("server"));
        const bool new_entropy = gateway_ != written_entropy_;
        for (Value& v : current) {
            const QString key = QLatin1String(v.key);
            const bool changed = written_.value(key) != v.value || (v.secret && new_entropy);
            if (!whole && (!changed || (!only.isEmpty() && !only.contains(key))))
                continue;
            QVariant stored = v.value;
            if (v.secret && v.text.isEmpty() && unopened_.contains(key)) {
                // It did not open and nothing replaced it: it stays as stored.
                if (whole)
                    settings->setValue(key, unopened_.value(key));
                continue;
            }
            if (v.secret) {
                QString why;
                stored = protect_value(gateway_, v.text, &why);
                if (stored.toByteArray().isEmpty()) {
                    errors << tr("The %1 was not saved: %2.").arg(secret_name(key), why);
                    continue;
                }
                unopened_.remove(key);
            }
            settings->setValue(key, stored);
            written_.insert(key, v.value);
        }
        settings->endGroup();
    }
    for (Value& v : current)
        secure_wipe(v.text);
    written_group_ = group;
    written_entropy_ = gateway_;
    last_error_ = errors.join(QLatin1Char('\n'));
    return errors.isEmpty() ? 0 : -1;
}

int ServerProfile::save()
{
    return write(QStringList());
}

int ServerProfile::save_server_hash()
{
    return write({QStringLiteral("server-hash"), QStringLiteral("server-hash-algo")});
}

int ServerProfile::save_token_string()
{
    return write({QStringLiteral("token-str")});
}

// The holders keep their last error after a success; the profile's error is the
// outcome of this call.
int ServerProfile::import_ca_cert(const QString& file)
{
    int rc = ca_cert.import_file(file);
    last_error_ = rc == 0 ? QString() : ca_cert.last_error();
    return rc;
}

int ServerProfile::import_client_cert(const QString& file)
{
    int rc = client.import_cert(file);
    if (rc == 0) {
        last_error_.clear();
        return 0;
    }
    last_error_ = client.last_error();
    rc = client.import_pkcs12(file);
    last_error_ = rc == 0 ? QString() : client.last_error();
    return rc;
}

int ServerProfile::import_client_key(const QString& file)
{
    int rc = client.import_key(file);
    last_error_ = rc == 0 ? QString() : client.last_error();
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

QStringList list_profiles(QSettings* settings)
{
    QMutexLocker lock(&store_lock);
    ThreadSettings s(settings);
    QStringList names;
    const QString suffix = QStringLiteral("/server");
    for (const QString& key : s->allKeys()) {
        if (key.startsWith(group_prefix) && key.endsWith(suffix))
            names << key.mid(group_prefix.size(), key.size() - group_prefix.size() - suffix.size());
    }
    return names;
}

void remove_profile(QSettings* settings, const QString& name)
{
    QMutexLocker lock(&store_lock);
    ThreadSettings s(settings);
    // The group's own keys only: "server:a/b/..." is the profile "a/b", not part of "a".
    s->beginGroup(group_prefix + name);
    for (const QString& key : s->childKeys())
        s->remove(key);
    s->endGroup();
}
