#!/bin/bash
# package_test.sh BUILD_DIR VERSION: makes the Debian package from the build
# tree and installs it into this machine as a user would.
#
# - cpack makes halvex-vpn_VERSION_amd64.deb; lintian finds no error in it;
#   its dependencies name the libraries, vpnc-scripts and pkexec.
# - dpkg -i installs it; the script the desktop entry runs through pkexec
#   starts the installed /usr/bin/halvex-vpn (offscreen, with this test's own
#   HOME and runtime folder), which stays up and sends a second start back;
#   the installed gatewayprobe answers in a network namespace of its own; the
#   desktop entry validates and names a launcher and an icon in the package;
#   polkitd (on a private bus) reads an action that lets that launcher's
#   pkexec start the program with the display, for an administrator.
# - dpkg --purge leaves none of its files or folders behind.
#
# Runs only as root and only where no halvex-vpn package is installed, so that
# the machine is left as it was found, also when a step fails.
set -u
build=$1
version=$2
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing a package needs root"
    exit 77
fi
if dpkg-query -W -f='${db:Status-Abbrev}' halvex-vpn 2>/dev/null | grep -q '[^n ]'; then
    echo "SKIP: a halvex-vpn package is already on this machine; it is left as it is"
    exit 77
fi

work=$(mktemp -d -t halvex-package.XXXXXX)
installed=
app_pids=()
daemon_pids=()
bus_dir=
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
stop_app() {
    local pid i
    for pid in "${app_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null
        for ((i = 0; i < 50; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    app_pids=()
}
stop_daemons() {
    local pid
    for pid in "${daemon_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    daemon_pids=()
    [ -n "$bus_dir" ] && rm -rf "$bus_dir"
    bus_dir=
}
cleanup() {
    stop_app
    stop_daemons
    [ -n "$installed" ] && dpkg --purge halvex-vpn >/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "== cpack"
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack failed"
    exit 1
}
deb=$work/out/halvex-vpn_${version}_amd64.deb
[ -f "$deb" ] || { fail "no $(basename "$deb") in: $(ls "$work/out")"; exit 1; }
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

echo "== lintian"
lintian --fail-on error "$deb" || fail "lintian reports errors"

echo "== control fields"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for name in vpnc-scripts pkexec libopenconnect5 libgnutls30 libqt5widgets5 libqt5network5 libc6; do
    grep -Eq "(^|, )$name( |,|$)" <<<"$depends" || fail "Depends does not name $name"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"

# Every path of the package, and which of them the machine had before.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/paths"
grep -q '^/usr/local' "$work/paths" && fail "the package installs under /usr/local"
for path in /usr/bin/halvex-vpn /usr/bin/gatewayprobe /usr/bin/halvex-vpn-pkexec \
    /usr/libexec/halvex-vpn/halvex-vpnc-script /usr/libexec/halvex-vpn/halvex-vpn-root \
    /usr/share/applications/halvex-vpn.desktop /usr/share/icons/hicolor/48x48/apps/halvex-vpn.png \
    /usr/share/polkit-1/actions/org.halvex.vpn.policy; do
    grep -qx "$path" "$work/paths" || fail "the package has no $path"
done
while read -r path; do
    [ -e "$path" ] && echo "$path"
done <"$work/paths" >"$work/before"
if while read -r path; do [ -d "$path" ] || echo "$path"; done <"$work/before" | grep .; then
    fail "files of the package are on this machine already (above)"
    exit 1
fi

echo "== dpkg -i"
installed=yes
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; exit 1; }

echo "== the installed program"
# The packaged binary must find its routing script in /usr/libexec, never a
# copy that scripts/run put under /usr/local (Qt keeps its string literals in
# UTF-16, hence both encodings).
{ strings -a /usr/bin/halvex-vpn; strings -a -el /usr/bin/halvex-vpn; } | grep /usr/local \
    && fail "/usr/bin/halvex-vpn names a path under /usr/local (above)"
[ -x /usr/libexec/halvex-vpn/halvex-vpnc-script ] || fail "the routing script is not installed executable"
rm -f "$XDG_RUNTIME_DIR"/halvex-vpn.*
QT_QPA_PLATFORM=offscreen /usr/libexec/halvex-vpn/halvex-vpn-root >"$work/app.log" 2>&1 &
app_pids+=($!)
pid=$!
for ((i = 0; i < 100; i++)); do
    [ -S "$XDG_RUNTIME_DIR/halvex-vpn.socket" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
sleep 2
if kill -0 "$pid" 2>/dev/null; then
    exe=$(readlink "/proc/$pid/exe")
    [ "$exe" = /usr/bin/halvex-vpn ] || fail "the start script ran $exe, not /usr/bin/halvex-vpn"
    [ -S "$XDG_RUNTIME_DIR/halvex-vpn.socket" ] || fail "no single-instance socket in \$XDG_RUNTIME_DIR"
    # A second start hands over to the running one and ends.
    QT_QPA_PLATFORM=offscreen timeout 20 /usr/libexec/halvex-vpn/halvex-vpn-root >>"$work/app.log" 2>&1
    status=$?
    [ $status -eq 0 ] || fail "a second start ended with status $status"
    kill -0 "$pid" 2>/dev/null || fail "the first instance ended after the second start"
else
    wait "$pid"
    fail "the installed halvex-vpn ended at once (status $?)"
    cat "$work/app.log" >&2
fi
stop_app

echo "== the installed gatewayprobe"
answer=$(unshare --net sh -c '
    ip link add v0 type veth peer name v1 &&
    ip addr add 10.9.0.2/24 dev v0 && ip link set v1 up && ip link set v0 up &&
    ip route add default via 10.9.0.1 &&
    cd "$1" && exec /usr/bin/gatewayprobe g 8.8.8.8 192.0.2.0 255.255.255.0' sh "$work")
status=$?
[ "$answer" = 10.9.0.1 ] && [ $status -eq 0 ] \
    || fail "gatewayprobe g answered '$answer' (status $status), expected 10.9.0.1"

echo "== desktop entry and polkit action"
desktop=/usr/share/applications/halvex-vpn.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "/usr/bin/$exec_cmd" ] || fail "Exec=$exec_cmd is not a program in /usr/bin"
ls /usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null 2>&1 || fail "no hicolor icon $icon"
started=$(sed -n 's/^exec pkexec \([^ ]*\).*/\1/p' "/usr/bin/$exec_cmd")
# polkit's own reading of the action, from a polkitd on a private bus.
bus_dir=$(mktemp -d -t halvex-package-bus.XXXXXX)
chmod 0755 "$bus_dir"   # polkitd drops to its own user
cat >"$bus_dir/bus.conf" <<EOF_BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$bus_dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
EOF_BUS
dbus-daemon --config-file="$bus_dir/bus.conf" --nofork >"$bus_dir/bus.log" 2>&1 &
daemon_pids+=($!)
for ((i = 0; i < 50; i++)); do [ -S "$bus_dir/bus" ] && break; sleep 0.1; done
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus_dir/bus
/usr/lib/polkit-1/polkitd --no-debug >"$bus_dir/polkitd.log" 2>&1 &
daemon_pids+=($!)
action=
for ((i = 0; i < 50; i++)); do
    action=$(pkaction --action-id org.halvex.vpn.run --verbose 2>/dev/null) && break
    sleep 0.1
done
unset DBUS_SYSTEM_BUS_ADDRESS
echo "$action"
grep -qx "  annotation: *org.freedesktop.policykit.exec.path -> $started" <<<"$action" \
    || fail "polkit has no action that runs $started"
grep -qx "  annotation: *org.freedesktop.policykit.exec.allow_gui -> true" <<<"$action" \
    || fail "the polkit action does not keep the display"
grep -qx "  implicit active: *auth_admin" <<<"$action" \
    || fail "the polkit action does not ask for an administrator"
stop_daemons
[ -x "$started" ] || fail "pkexec would start $started, which is not installed"

echo "== dpkg --purge"
dpkg --purge halvex-vpn >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
installed=
while read -r path; do
    [ -e "$path" ] && ! grep -qx "$path" "$work/before" && fail "$path is left after the purge"
done <"$work/paths"
[ -e /run/halvex-vpn ] && fail "/run/halvex-vpn is left after the purge"

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "PASS"
