#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "profiles/certificate_holder.h"
#include "profiles/client_key_pair.h"

class QSettings;
class QWidget;

// One stored VPN server profile, kept in the settings group "server:" + name.
//
// Threads: the settings object belongs to the thread it lives on (the GUI thread).
// load(), save(), list_profiles() and remove_profile() called from any other thread
// (the connection worker) never touch that object: they open a QSettings of their
// own on the same store for the call. So the worker may save while the GUI thread
// lists, loads or saves.
//
// Saves write only what this object changed since it last read or wrote its group,
// so two objects on one profile (the editor's and a running session's) never undo
// each other's changes. A secret that does not open at load (key file missing or
// refused, protected on another machine) loads empty and is kept as stored until
// the user gives a new value.
class ServerProfile {
public:
    explicit ServerProfile(QSettings* settings);
    ~ServerProfile();
    ServerProfile(const ServerProfile&) = delete;
    ServerProfile& operator=(const ServerProfile&) = delete;

    // 0 when every part loaded, -1 when a secret did not open or a stored
    // certificate did not import (last_error() says why, one line per failure).
    // Never stops early.
    int load(const QString& name);

    // Writes the keys whose values changed since this object last read or wrote its
    // group; every key when the group is new to it (a new profile, a changed name)
    // or holds no "server" key, every secret when the gateway (their entropy)
    // changed. 0, or -1 when a changed secret could not be protected: that key is
    // not written (the stored value stays) and last_error() says why. A changed
    // gateway is not written (and set back) while a secret that the refused key file
    // kept from opening is kept: it opens only with the gateway it was sealed with.
    int save();
    // The session's saves: only the accepted gateway key ("server-hash" and
    // "server-hash-algo"), only the token string. A group that is not stored yet is
    // written whole, as save() does.
    int save_server_hash();
    int save_token_string();
    // Empties the password and group for a login tried without them. No save
    // writes the emptied values; a value set afterwards is saved as usual.
    void set_aside_saved_login();

    QString profile_name() const { return profile_name_; }
    void set_profile_name(const QString& v) { profile_name_ = v; }
    QString gateway() const { return gateway_; }
    void set_gateway(const QString& v) { gateway_ = v; }
    QString username() const { return username_; }
    void set_username(const QString& v) { username_ = v; }
    QString password() const { return password_; }
    void set_password(const QString& v) { password_ = v; }
    QString group_name() const { return group_name_; }
    void set_group_name(const QString& v) { group_name_ = v; }
    bool batch_mode() const { return batch_mode_; }
    void set_batch_mode(bool v) { batch_mode_ = v; }
    bool minimize_on_connect() const { return minimize_on_connect_; }
    void set_minimize_on_connect(bool v) { minimize_on_connect_ = v; }
    bool use_proxy() const { return use_proxy_; }
    void set_use_proxy(bool v) { use_proxy_ = v; }
    bool disable_udp() const { return disable_udp_; }
    void set_disable_udp(bool v) { disable_udp_ = v; }
    QString token_string() const { return token_string_; }
    void set_token_string(const QString& v) { token_string_ = v; }
    int token_type() const { return token_type_; }
    void set_token_type(int v) { token_type_ = v; }
    QByteArray server_hash() const { return server_hash_; }
    unsigned server_hash_algorithm() const { return server_hash_algorithm_; }
    void set_server_hash(unsigned algorithm, const QByteArray& hash);
    QString last_error() const { return last_error_; }
    // The stored token string, or private key, did not open at load and is kept as stored.
    bool token_not_opened() const { return unopened_.contains(QStringLiteral("token-str")); }
    bool client_key_not_opened() const { return unopened_.contains(QStringLiteral("client-key")); }

    // Parent window for password prompts (the editor's); none by default.
    void set_window(QWidget* window);

    void clear_password();
    void clear_group_name();
    void clear_ca_cert();
    void clear_client_cert();
    void clear_client_key();
    void clear_server_hash();

    // "SHA1:" + lowercase hex of server_hash(); empty when no key is stored.
    QString server_hash_text() const;

    // `file` is a path or a "system:"/"pkcs11:" URL; 0 or -1 with last_error().
    int import_ca_cert(const QString& file);
    int import_client_cert(const QString& file);  // falls back to PKCS #12
    int import_client_key(const QString& file);

    // Names for the VPN library (temporary PEM files, or the key's URL); empty
    // when the holder is empty. The files live as long as the profile.
    QString ca_cert_file();
    QString client_cert_file();
    QString client_key_file();
    QString client_key_url() const;

    CertificateHolder ca_cert;  // verifies the gateway
    ClientKeyPair client;       // the client certificate and key

private:
    // One key as this object would write it now.
    struct Value {
        const char* key;
        QVariant value;  // as written; for a secret, a digest of its text
        bool secret;
        QString text;  // a secret's plain text
    };
    QVector<Value> values();
    // The names of kept secrets that wait for the key file, among `current`.
    QStringList secrets_waiting_for_key(const QVector<Value>& current) const;
    int write(const QStringList& only);

    QString last_error_;
    bool batch_mode_ = false;
    bool minimize_on_connect_ = false;
    bool use_proxy_ = false;
    bool disable_udp_ = false;
    QString username_;
    QString password_;
    QString group_name_;
    QString gateway_;
    QString token_string_;
    QString profile_name_;
    int token_type_ = 0;
    QByteArray server_hash_;
    unsigned server_hash_algorithm_ = 0;
    QSettings* settings_;

    // What each key held when this object last read or wrote the group `written_group_`
    // (secrets as a digest), and the gateway their stored secrets were protected with.
    QHash<QString, QVariant> written_;
    QString written_group_;
    QString written_entropy_;
    // Stored secrets that did not open, by key: kept until a new value is set.
    QHash<QString, QByteArray> unopened_;
    // Those of them that did not open because the key file is refused: they may open
    // once it is mended, with the gateway text they were protected with.
    QStringList waiting_for_key_;
};

// Names of the stored profiles, in the store's key order. `settings` at its root.
QStringList list_profiles(QSettings* settings);

// Removes every key of the group "server:" + name, and nothing else.
void remove_profile(QSettings* settings, const QString& name);
