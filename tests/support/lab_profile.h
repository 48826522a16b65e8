#pragma once

// The profile that the lab window tests, the connect benchmark and the demo
// (scripts/run) store for the gateway lab: the lab's password login in batch
// mode, knowing the gateway's key, so that connecting asks nothing. One
// builder, so the three connect with the same profile.

#include <gnutls/gnutls.h>

#include <QByteArray>
#include <QString>

#include "profiles/server_profile.h"

struct LabLogin {
    QString gateway;  // "address:port"
    QString user;
    QString group;
    QString password;
    QByteArray key_sha1;  // SHA-1 of the gateway's public key

    // The lab's gateway from the LAB_* values that tests/lab/lab puts into the
    // environment of what it runs.
    static QString gateway_from_environment()
    {
        return qEnvironmentVariable("LAB_GATEWAY") + QLatin1Char(':') + qEnvironmentVariable("LAB_PORT");
    }
    static LabLogin from_environment()
    {
        return {gateway_from_environment(), qEnvironmentVariable("LAB_USER"),
                qEnvironmentVariable("LAB_GROUP"), qEnvironmentVariable("LAB_PASSWORD"),
                QByteArray::fromHex(qEnvironmentVariable("LAB_SERVER_KEY_SHA1").toLatin1())};
    }
};

// Gives `profile` the login; its name, its other settings and the save stay
// with the caller.
inline void set_lab_login(ServerProfile& profile, const LabLogin& login)
{
    profile.set_gateway(login.gateway);
    profile.set_username(login.user);
    profile.set_group_name(login.group);
    profile.set_password(login.password);
    profile.set_batch_mode(true);
    profile.set_server_hash(GNUTLS_DIG_SHA1, login.key_sha1);
}
