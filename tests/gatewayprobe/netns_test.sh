#!/bin/bash
# netns_test.sh PROGRAM: the Linux gatewayprobe against the table of a
# network namespace built for this run.
set -u
program=$(realpath "$1")
. "$(dirname "$0")/netns_lab.sh"

work=$(mktemp -d -t gwp-work.XXXXXX)
cleanup() {
    lab_destroy
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

lab_create "$(lab_unique_name gwp-netns)"
LAB_PROBE=(ip netns exec "$LAB_NS" "$program")
cd "$work" || exit 1

lab_check_gateway_lookup
# On vB's subnet with two gateways: .254 shares more leading bits with .250.
lab_expect 198.51.100.254 0 g 198.51.100.250 0.0.0.0 0.0.0.0
# On vnone's subnet, which has no gateway: no answer.
lab_expect N 0 g 192.168.77.5 0.0.0.0 0.0.0.0

# vdyn's address carries a lease, tn0 is no Ethernet link and vnone has no
# gateway: only vA and vB are recorded, in interface order.
a=$(lab_index vA) b=$(lab_index vB)
record="$a,192.0.2.1|$b,198.51.100.1|$b,198.51.100.254"
lab_expect Y 0 s
lab_expect Y 0 s
lab_expect "$record" 0 r
[ ! -e static_gws.mem ] || { echo "FAIL: record left after r" >&2; LAB_FAILURES=$((LAB_FAILURES + 1)); }
lab_expect N 1 r

echo "$LAB_FAILURES failures"
[ "$LAB_FAILURES" -eq 0 ]
