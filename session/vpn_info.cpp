#include "session/vpn_info.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <gnutls/pkcs11.h>

#include <QCoreApplication>
#include <QStringList>

#include "app/mainwindow.h"
#include "platform/command_channel.h"
#include "platform/secret_protection.h"
#include "profiles/server_profile.h"
#include "session/ip_info_text.h"
#include "session/openconnect_api.h"
#include "session/otp_token.h"
#include "session/peer_chain_check.h"
#include "session/peer_key_check.h"
#include "session/progress_text.h"

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("VpnInfo", text);
}

// How long the library may work on an attempt without a word from the
// gateway before the attempt is given up: a user waits about half a minute at
// most, and a working gateway answers each step in well under a second.
constexpr std::chrono::seconds answer_limit(20);

VpnInfo* session_of(void* privdata)
{
    return static_cast<VpnInfo*>(privdata);
}

void progress_callback(void* privdata, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = progress_text(level, format, args);
    va_end(args);
    if (text.isEmpty())
        return;
    VpnInfo* vpn = session_of(privdata);
    vpn->note_library_message(level, text);
    vpn->ui.progress(level, text);
}

int auth_form_callback(void* privdata, struct oc_auth_form* form)
{
    VpnInfo* vpn = session_of(privdata);
    AttemptWatchdog::Pause user_time(*vpn->watchdog);
    const int result = vpn->auth_form.process(form);
    if (form->auth_id && std::strcmp(form->auth_id, "pkcs11_pin") == 0)
        vpn->pin_unanswered = result != OC_FORM_RESULT_OK;
    return result;
}

// The gateway's certificate chain, as DER, its own certificate first.
QByteArrayList peer_chain(struct openconnect_info* handle)
{
    struct oc_cert* chain = nullptr;
    const int count = openconnect_get_peer_cert_chain(handle, &chain);
    QByteArrayList certificates;
    for (int i = 0; i < count; ++i)
        certificates.append(QByteArray(reinterpret_cast<const char*>(chain[i].der_data), chain[i].der_len));
    if (count > 0)
        openconnect_free_peer_cert_chain(handle, chain);
    return certificates;
}

int peer_cert_callback(void* privdata, const char* reason)
{
    VpnInfo* vpn = session_of(privdata);
    AttemptWatchdog::Pause user_time(*vpn->watchdog);
    const QByteArray known_key = vpn->profile->server_hash();
    unsigned char* der = nullptr;
    const int size = openconnect_get_peer_cert_DER(vpn->handle, &der);
    if (size < 1) {
        vpn->ui.log(tr("Peer's certificate has invalid size!"));
        return -1;
    }
    const char* hash = openconnect_get_peer_cert_hash(vpn->handle);
    if (!hash) {
        openconnect_free_cert_info(vpn->handle, der);
        vpn->ui.log(tr("Error getting peer's certificate hash"));
        return -1;
    }
    QString details;
    if (char* text = openconnect_get_peer_cert_details(vpn->handle)) {
        details = QString::fromUtf8(text);
        openconnect_free_cert_info(vpn->handle, text);
    }
    // A pinned profile has the library trust no authority (the pin decides),
    // so its reason would always be an unknown signer: ask the authorities.
    QString why = QString::fromUtf8(reason);
    const bool pinned = profile_has_pin(*vpn->profile);
    if (pinned)
        why = peer_chain_failure(peer_chain(vpn->handle), vpn->profile->ca_cert_file(),
                                 QString::fromUtf8(openconnect_get_hostname(vpn->handle)));
    const gnutls_datum_t certificate = {der, unsigned(size)};
    const int result = check_peer_key(vpn->profile, &vpn->ui, certificate, QString::fromUtf8(hash), details,
                                      why, pinned && why.isEmpty());
    openconnect_free_cert_info(vpn->handle, der);
    if (result != 0)
        vpn->certificate_refusal = QString::fromUtf8(reason);
    else if (vpn->profile->server_hash() != known_key)
        vpn->new_key_accepted = true;
    return result;
}

void protect_socket_callback(void* privdata, int socket)
{
    session_of(privdata)->watchdog->watch_socket(socket);
}

void stats_callback(void* privdata, const struct oc_stats* stats)
{
    VpnInfo* vpn = session_of(privdata);
    // No DTLS channel: the library gives null, which reads as an empty text.
    vpn->main_window->publish_stats(stats, QString::fromLatin1(openconnect_get_dtls_cipher(vpn->handle)));
}

// Hands the profile's token to the library, unless the library already holds
// this stored text: every hand-over leaves a copy of the secret in the library.
void set_token(VpnInfo* vpn)
{
    const QString stored = vpn->profile->token_string();
    const QByteArray digest = secret_digest(stored);
    if (vpn->token_handed_over == digest)
        return;
    QByteArray token;
    QString error;
    if (library_token_text(vpn->profile->token_type(), stored, token, error) != 0) {
        vpn->ui.log(error);
        return;
    }
    const int rc = openconnect_set_token_mode(vpn->handle, oc_token_mode_t(vpn->profile->token_type()),
                                              token.constData());
    secure_wipe(token);
    if (rc != 0) {
        vpn->ui.log(tr("The one-time password token could not be used"));
        return;
    }
    vpn->token_handed_over = digest;
}

int lock_token_callback(void* tokdata)
{
    set_token(session_of(tokdata));
    return 0;
}

int unlock_token_callback(void* tokdata, const char* new_token)
{
    // No new token when generating the code failed: keep the stored one.
    if (!new_token)
        return 0;
    VpnInfo* vpn = session_of(tokdata);
    // The library's text carries the key in its own form: keep the stored
    // form and take only the new counter.
    const QString stored = stored_token_after_use(vpn->profile->token_string(), new_token);
    vpn->profile->set_token_string(stored);
    vpn->token_handed_over = secret_digest(stored);
    vpn->profile->save_token_string();
    return 0;
}

}  // namespace

VpnInfo::VpnInfo(const QString& user_agent, ServerProfile* profile, MainWindow* main_window)
    : main_window(main_window), profile(profile), ui(main_window), auth_form(profile, &ui)
{
    handle = openconnect_vpninfo_new(user_agent.toUtf8().constData(), peer_cert_callback, nullptr,
                                     auth_form_callback, progress_callback, this);
    if (!handle) {
        ui.log(tr("Could not create a VPN session"));
        return;
    }
    command_socket = openconnect_setup_cmd_pipe(handle);
    if (command_socket == -1) {
        ui.log(tr("invalid socket"));
        return;
    }
    set_command_channel_blocking(command_socket, nullptr);
    command_channel = std::make_shared<CommandChannel>(command_socket);
    watchdog = std::make_unique<AttemptWatchdog>(command_socket, answer_limit);
    openconnect_set_protect_socket_handler(handle, protect_socket_callback);
    openconnect_set_stats_handler(handle, stats_callback);
    if (!profile->token_string().isEmpty()) {
        openconnect_set_token_callbacks(handle, this, lock_token_callback, unlock_token_callback);
        set_token(this);
    }
}

VpnInfo::~VpnInfo()
{
    watchdog.reset();  // before the library closes the command channel
    if (command_channel)
        command_channel->close();
    // After an unanswered PIN request the library keeps a cache entry without a
    // PIN, which its free function dereferences: such a handle is left behind.
    if (handle && !pin_unanswered) {
        openconnect_vpninfo_free(handle);
        // GnuTLS would otherwise keep calling back into the freed session.
        gnutls_pkcs11_set_pin_function(nullptr, nullptr);
    }
    delete profile;
}

void VpnInfo::note_library_message(int level, const QString& text)
{
    if (level == PRG_INFO)
        library_note_ = text;
    if (level != PRG_ERR || !library_error.isEmpty())
        return;
    // The library sums up a failed connect in a line that names the host
    // only; why each address failed (refused, no route) it said just before.
    static const QString summary = QStringLiteral("Failed to connect to host ");
    library_error = text.startsWith(summary) && !library_note_.isEmpty() ? library_note_ : text;
}

void VpnInfo::begin_step()
{
    library_error.clear();
    library_note_.clear();
}

int VpnInfo::parse_url(const char* url)
{
    begin_step();
    const int rc = handle ? openconnect_parse_url(handle, url) : -EINVAL;
    if (rc != 0) {
        // The library has said what it could not read.
        last_error = tr("The gateway address is not valid");
        if (!library_error.isEmpty())
            last_error += QStringLiteral(": ") + library_error;
    }
    return rc;
}

int VpnInfo::establish()
{
    auth_form.reset();
    login_refused = false;
    lost_after_new_key = false;
    new_key_accepted = false;
    certificate_refusal.clear();
    watchdog->start();
    const int rc = connection_sequence();
    watchdog->stop();
    return rc;
}

QString VpnInfo::failure_text(const QString& step, bool reason_shown) const
{
    if (watchdog->cancelled())
        return tr("The connection attempt was cancelled");
    QString reason;
    if (watchdog->expired())
        reason = tr("the gateway did not answer within %1 seconds")
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(watchdog->limit()).count());
    else if (!certificate_refusal.isEmpty())
        reason = tr("the gateway's certificate was not accepted (%1)").arg(certificate_refusal);
    else if (!reason_shown)
        reason = library_error;
    return reason.isEmpty() ? step : step + QStringLiteral(": ") + reason;
}

int VpnInfo::connection_sequence()
{
    const QString cert = profile->client_cert_file();
    const QString ca = profile->ca_cert_file();
    QString key = profile->client_key_file();
    if (key.isEmpty())
        key = cert;

    if (!cert.isEmpty())
        openconnect_set_client_cert(handle, cert.toUtf8().constData(), key.toUtf8().constData());
    // The library asks the peer certificate callback only about certificates
    // it cannot verify itself. For a pinned gateway the pin decides, so the
    // callback must see every certificate: neither the system's roots nor the
    // profile's CA may vouch for a different key.
    const bool pinned = profile_has_pin(*profile);
    if (pinned || !ca.isEmpty())
        openconnect_set_system_trust(handle, 0);
    if (!pinned && !ca.isEmpty())
        openconnect_set_cafile(handle, ca.toUtf8().constData());
    openconnect_set_reported_os(handle, "win");

    begin_step();
    int rc = openconnect_obtain_cookie(handle);
    if (rc != 0) {
        const bool stopped = watchdog->cancelled() || watchdog->expired();
        // Refused: a form said so, or the gateway answered the credentials
        // with a refusal (HTTP 401/403, or a form with an error and no fields,
        // which the library reports itself).
        login_refused = !stopped && (auth_form.login_refused() ||
                                     (auth_form.credentials_given() && (rc == -EPERM || rc == -EACCES)));
        lost_after_new_key = !stopped && new_key_accepted && !auth_form.form_seen();
        // A refused login (the gateway's form said why) or a cancelled question.
        const bool reason_shown =
            login_refused || auth_form.user_cancelled() || rc == OC_FORM_RESULT_CANCELLED;
        last_error = failure_text(tr("Authentication error; cannot obtain cookie"), reason_shown);
        return rc;
    }
    begin_step();
    rc = openconnect_make_cstp_connection(handle);
    if (rc != 0) {
        last_error = failure_text(tr("Error establishing the CSTP channel"), false);
        return rc;
    }
    begin_step();
    // The gateway has given all its answers: the routing script is this
    // machine's work, and however long it takes, the tunnel it sets up is
    // kept, its connection untouched (a disconnect meanwhile is read by the
    // main loop).
    watchdog->stop();
    ui.set_routing_script_running(true);
    rc = setup_tun_device();
    ui.set_routing_script_running(false);
    if (rc != 0) {
        last_error = failure_text(tr("Error setting up the TUN device"), false);
        return rc;
    }
    copy_script_log();
    return 0;
}

int VpnInfo::setup_tun_device()
{
    // The library does not notice a script that cannot start (the tunnel is then
    // dead), so make sure it is there first.
    QString error;
    if (routing_script_.check(error) != 0) {
        ui.log(error);
        return -ENOENT;
    }
    return openconnect_setup_tun_device(handle, routing_script_.command().constData(), nullptr);
}

void VpnInfo::copy_script_log()
{
    QStringList lines;
    QString error;
    if (routing_script_.take_log(lines, error) != 0) {
        ui.log(error);
        return;
    }
    for (const QString& line : lines)
        ui.log(line, false);
}

int VpnInfo::setup_dtls()
{
    if (profile->disable_udp())
        return 0;
    const int rc = openconnect_setup_dtls(handle, 60);
    if (rc != 0)
        last_error.clear();
    return rc;
}

void VpnInfo::run_mainloop()
{
    while (openconnect_mainloop(handle, 15, 10) == 0) {
    }
    // The library's own words are in the log. (A cancel also ends the loop;
    // the worker shows no reason then.)
    last_error = tr("The connection to the gateway was lost");
}

void VpnInfo::read_ip_info(QString& dns, QString& ipv4, QString& ipv6)
{
    const struct oc_ip_info* info = nullptr;
    if (openconnect_get_ip_info(handle, &info, nullptr, nullptr) != 0 || !info)
        return;
    ip_info_text(*info, dns, ipv4, ipv6);
}

void VpnInfo::read_ciphers(QString& cstp, QString& dtls)
{
    if (const char* cipher = openconnect_get_cstp_cipher(handle))
        cstp = QString::fromLatin1(cipher);
    if (const char* cipher = openconnect_get_dtls_cipher(handle))
        dtls = QString::fromLatin1(cipher);
}
