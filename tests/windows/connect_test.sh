#!/bin/bash
# connect_test.sh DIST OUT-DIR: halvex-vpn.exe from DIST under Wine connects
# to the lab's gateway from inside the lab's client namespace (Wine's network
# is that of its wineserver, started there). The gateway's key question, the
# group choice and the password prompt reach the user and are answered from
# the keyboard, as a user would; the gateway accepts the login and the
# attempt ends at the tunnel device, which Wine cannot give: the window stays,
# the key is pinned in the registry and no routing log is left behind.
# Pictures of each step go to OUT-DIR.
set -u
here=$(dirname "$0")
. "$here/wine_env.sh"
wine_env_init "$1"
out=$2
mkdir -p "$out"
lab=$WINE_SCRATCH/lab
mkdir "$lab"
chmod 755 "$WINE_SCRATCH"
wine_test_cleanup() { "$here/../lab/lab" down "$lab" >/dev/null 2>&1; }
LAB_QUIET=1 LAB_OCSERV_DEBUG=1 "$here/../lab/lab" up "$lab" password >/dev/null || wine_fail "the lab did not start"
. "$lab/env"
wine_start "$LAB_NS_CLIENT"
group='HKCU\Software\Pellmoor\Quorvel\server:lab'
wine_run reg add "$group" /v server /t REG_SZ /d "$LAB_GATEWAY:$LAB_PORT" /f </dev/null >/dev/null 2>&1
wine_run reg add "$group" /v username /t REG_SZ /d "$LAB_USER" /f </dev/null >/dev/null 2>&1

wine_program
main=$(wine_window '^Halvex VPN 1\.3$') || exit 1
xdotool mousemove --window "$main" 166 167 click 1  # 连接 (connect)

question=$(wine_window '^halvex-vpn$') || exit 1
import -window "$question" "$out/connect-1-key-question.png"
echo "ok: the gateway's key question"
# Keys go to the window under a click. Cancel has the focus; the button before
# it says the information is accurate.
focus() { xdotool mousemove --window "$1" 3 3 click 1; sleep 0.5; }
focus "$question"
xdotool key shift+Tab space
choice=$(wine_window '^group_list$') || exit 1
import -window "$choice" "$out/connect-2-group.png"
echo "ok: the group choice"
xdotool mousemove --window "$choice" 70 71 click 1  # OK
prompt=$(wine_window '^password$') || exit 1
import -window "$prompt" "$out/connect-3-password.png"
echo "ok: the password prompt"
focus "$prompt"
xdotool type --delay 20 "$LAB_PASSWORD"
xdotool key Return

# ocserv opens a session for an accepted login and closes it again when the
# client leaves.
for _ in $(seq 60); do
    grep -q "closing session for $LAB_USER" "$lab/ocserv.log" && break
    sleep 0.5
done
grep -q "initiating session for user '$LAB_USER'" "$lab/ocserv.log" || wine_fail "the gateway did not accept the login"
echo "ok: the gateway accepted the login"
grep -q "closing session for $LAB_USER" "$lab/ocserv.log" || wine_fail "the attempt did not end"
# The status bar then says "Disconnected: Error setting up the TUN device: ..."
# (see the last picture): Wine has no tunnel adapter.
sleep 2
xdotool search --name '^Halvex VPN 1\.3$' >/dev/null || wine_fail "the main window is gone"
import -window "$main" "$out/connect-4-ended.png"
# Qt stores the SHA-1 digest as "@ByteArray(<its 20 bytes>)": REG_SZ, or
# REG_BINARY (the text's UTF-16) when a byte is zero, about one key in 13.
pinned=$(wine_run reg query "$group" /v server-hash </dev/null 2>/dev/null | tr -d '\r' |
         awk '$1 == "server-hash" { print $2, $3 }')
utf16_head=$(printf '@ByteArray(' | iconv -t UTF-16LE | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
case $pinned in
    "REG_SZ @ByteArray("*) ;;
    "REG_BINARY $utf16_head"*) [ ${#pinned} = $((11 + 64 * 2)) ] || wine_fail "the pinned key is no digest: $pinned" ;;
    *) wine_fail "the gateway's key was not pinned: '$pinned'" ;;
esac
echo "ok: the key is pinned in the registry"
left=$(find "$WINEPREFIX/drive_c/users" -path '*/Temp/*' ! -name halvex-vpn.lock)
[ -z "$left" ] || wine_fail "left in the temporary folder: $left"
echo "ok: nothing left in the temporary folder"
