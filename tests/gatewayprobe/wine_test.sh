#!/bin/bash
# wine_test.sh EXE: the Windows gatewayprobe under Wine, against the table of
# a network namespace built for this run. Wine answers with the namespace of
# its wineserver, so the prefix is new and its first Wine process starts
# inside the namespace. Wine marks every adapter as DHCP and lists a single
# gateway per adapter, so "s" and the choice between two gateways are left
# to the Linux test.
set -u
exe=$(realpath "$1")
. "$(dirname "$0")/netns_lab.sh"

work=$(mktemp -d -t gwp-work.XXXXXX)
prefix=$(mktemp -d -t gwp-wineprefix.XXXXXX)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
server_started=0
cleanup() {
    if [ "$server_started" = 1 ]; then
        timeout 30 ip netns exec "$LAB_NS" wineserver -k 2>/dev/null
        timeout 30 wineserver -w
    fi
    lab_destroy
    rm -rf "$work" "$prefix"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

lab_create "$(lab_unique_name gwp-wine)"
server_started=1
timeout 30 ip netns exec "$LAB_NS" wineserver -p || lab_fail "wineserver did not start"
timeout 120 ip netns exec "$LAB_NS" wine wineboot -i >/dev/null 2>&1 || lab_fail "Wine prefix not created"
LAB_PROBE=(ip netns exec "$LAB_NS" wine "$exe")
cd "$work" || exit 1

lab_check_gateway_lookup
# On vnone's subnet: the IP helper gives an adapter without a gateway one
# gateway entry "0.0.0.0", which is printed as it stands.
lab_expect 0.0.0.0 0 g 192.168.77.5 0.0.0.0 0.0.0.0

printf '%s' "11,192.0.2.1|14,198.51.100.1" >static_gws.mem
lab_expect "11,192.0.2.1|14,198.51.100.1" 0 r
[ ! -e static_gws.mem ] || { echo "FAIL: record left after r" >&2; LAB_FAILURES=$((LAB_FAILURES + 1)); }
lab_expect N 1 r
printf '\0rest' >static_gws.mem
lab_expect N 1 r
[ -e static_gws.mem ] || { echo "FAIL: record starting with NUL deleted" >&2; LAB_FAILURES=$((LAB_FAILURES + 1)); }
lab_expect N 1 R

echo "$LAB_FAILURES failures"
[ "$LAB_FAILURES" -eq 0 ]
