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

# The IP helper gives the metrics as they stand, and metric 0 counts as no
# choice: the route of tn0 (metric 1) replaces that of vA (metric 0), and
# nothing later has a lower metric. The kernel sorts the default routes by
# metric: 0 (vA), 1 (tn0), 3, 4 (vB), 9 (vdyn).
lab_expect 10.9.0.1 0 g 8.8.8.8 172.16.0.0 255.255.0.0
# tn0's next hop lies inside the network: vB's metric 3 replaces metric 0.
lab_expect 198.51.100.1 0 g 8.8.8.8 10.9.0.0 255.255.255.0
lab_expect 10.9.0.1 0 g 8.8.8.8 192.0.2.0 255.255.255.0
# A number beyond int counts as INT_MAX: 4294967306 (2^32 + 10) reads as
# 255, not 10, so tn0's next hop lies outside the network.
lab_expect 10.9.0.1 0 g 8.8.8.8 4294967306.0.0.0 255.0.0.0
lab_check_adapter_answers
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
