#!/bin/bash
# netns_test.sh PROGRAM: the Linux gatewayprobe against a table of routing
# tables, each built in a network namespace of its own for this run, with
# the answers it must give. "kernel" lines also check that "g" names what
# "ip route get" names: the gateway, or the source address of a route
# without one.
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
cd "$work" || exit 1

# lab_kernel TEXT DESTINATION NETWORK NETMASK
lab_kernel() {
    local text=$1 route kernel
    route=$(ip -n "$LAB_NS" route get "$2")
    kernel=$(sed -n 's/.* via \([0-9.]*\) .*/\1/p' <<<"$route")
    [ -n "$kernel" ] || kernel=$(sed -n 's/.* src \([0-9.]*\) .*/\1/p' <<<"$route")
    if [ "$kernel" != "$text" ]; then
        echo "FAIL: ip route get $2 names '$kernel', expected '$text': $route" >&2
        LAB_FAILURES=$((LAB_FAILURES + 1))
    fi
    lab_expect "$text" 0 g "$2" "$3" "$4"
}

# lab_table TITLE: builds a namespace of its own from the lines on standard
# input and checks them:
#   ip ARGS...                  run inside the namespace
#   sysctl NAME=VALUE           set inside the namespace
#   shared                      the default routes of the shared table
#   expect TEXT STATUS ARGS...  the probe's answer and exit status
#   kernel TEXT DEST NET MASK   "g DEST NET MASK" and "ip route get DEST" name TEXT
#   gone FILE                   FILE does not exist
# @link@ stands for the interface index of that link; # starts a comment.
lab_table() {
    echo "== $1"
    local lines word line
    mapfile -t lines
    lab_new "$(lab_unique_name gwp-netns)"
    LAB_PROBE=(ip netns exec "$LAB_NS" "$program")
    rm -f static_gws.mem
    for line in "${lines[@]}"; do
        read -r -a word <<<"$(lab_links_of "$line")"
        [ "${#word[@]}" -gt 0 ] && [ "${word[0]:0:1}" != "#" ] || continue
        case ${word[0]} in
        ip) ip -n "$LAB_NS" "${word[@]:1}" || lab_fail "$line" ;;
        sysctl) ip netns exec "$LAB_NS" sysctl -qw "${word[1]}" || lab_fail "$line" ;;
        shared) lab_shared_routes ;;
        expect) lab_expect "${word[@]:1}" ;;
        kernel) lab_kernel "${word[@]:1}" ;;
        gone)
            if [ -e "${word[1]}" ]; then
                echo "FAIL: ${word[1]} is still there" >&2
                LAB_FAILURES=$((LAB_FAILURES + 1))
            fi ;;
        *) lab_fail "unknown table line: $line" ;;
        esac
    done
    lab_destroy
}

lab_table "the shared table: the kernel's metric 0 is its best" <<'EOF_TABLE'
shared
kernel 192.0.2.1 8.8.8.8 172.16.0.0 255.255.0.0
expect 192.0.2.1 0 g 8.8.8.8 10.9.0.0 255.255.255.0
expect 10.9.0.1 0 g 8.8.8.8 192.0.2.0 255.255.255.0
# 4294967488 (2^32 + 192) reads as INT_MAX, 255: vA's route stays eligible.
expect 192.0.2.1 0 g 8.8.8.8 4294967488.0.2.0 255.255.255.0
# On vB's subnet with two gateways: .254 shares more leading bits with .250.
expect 198.51.100.254 0 g 198.51.100.250 0.0.0.0 0.0.0.0
# On vnone's subnet, which has no gateway: no answer.
expect N 0 g 192.168.77.5 0.0.0.0 0.0.0.0
expect 198.51.100.1 0 g 198.51.100.3 0.0.0.0 0.0.0.0
expect 192.0.2.1 0 g 172.20.5.5 0.0.0.0 0.0.0.0
expect 203.0.113.1 0 g 10.9.0.5 0.0.0.0 0.0.0.0
# vdyn's address carries a lease, tn0 is no Ethernet link and vnone has no
# gateway: only vA and vB are recorded, in interface order.
expect Y 0 s
expect Y 0 s
expect @vA@,192.0.2.1|@vB@,198.51.100.1|@vB@,198.51.100.254 0 r
gone static_gws.mem
expect N 1 r
EOF_TABLE

lab_table "metric 0 beside metric 100" <<'EOF_TABLE'
ip route add default via 192.0.2.1 dev vA
ip route add default via 198.51.100.1 dev vB metric 100
kernel 192.0.2.1 8.8.8.8 10.0.0.0 255.0.0.0
expect 198.51.100.1 0 g 8.8.8.8 192.0.2.0 255.255.255.0
EOF_TABLE

lab_table "equal metrics on two links: the earlier route" <<'EOF_TABLE'
ip route add default via 198.51.100.1 dev vB
ip route append default via 192.0.2.1 dev vA
ip route add default via 203.0.113.1 dev vdyn metric 5
ip route append default via 10.9.0.1 dev tn0 metric 5
kernel 198.51.100.1 8.8.8.8 10.0.0.0 255.0.0.0
expect 192.0.2.1 0 g 8.8.8.8 198.51.100.0 255.255.255.0
expect 203.0.113.1 0 g 8.8.8.8 192.0.0.0 248.0.0.0
EOF_TABLE

lab_table "default routes without a gateway name the interface's address" <<'EOF_TABLE'
ip addr add 198.51.100.20/24 dev vB
ip route add default dev tn0
ip route add default via 192.0.2.1 dev vA metric 10
ip route add default dev vB src 198.51.100.20 metric 20
kernel 10.9.0.2 8.8.8.8 192.0.2.0 255.255.255.0
expect 192.0.2.1 0 g 8.8.8.8 10.9.0.0 255.255.255.0
ip route del default dev tn0
ip route del default via 192.0.2.1 dev vA metric 10
kernel 198.51.100.20 8.8.8.8 10.0.0.0 255.0.0.0
# No gateway on any adapter: nothing to record.
expect N 0 s
gone static_gws.mem
EOF_TABLE

lab_table "routes on next-hop objects, as the kernel lists them by default" <<'EOF_TABLE'
ip nexthop add id 5 dev vB
ip nexthop add id 6 via 192.0.2.1 dev vA
ip nexthop add id 7 group 6
ip route add default nhid 5 metric 2
ip route add default nhid 7 metric 7
kernel 198.51.100.10 8.8.8.8 172.16.0.0 255.255.0.0
expect 192.0.2.1 0 g 8.8.8.8 198.51.100.0 255.255.255.0
expect Y 0 s
expect @vA@,192.0.2.1 0 r
EOF_TABLE

lab_table "routes on next-hop objects, listed without their paths" <<'EOF_TABLE'
sysctl net.ipv4.nexthop_compat_mode=0
ip nexthop add id 5 dev vB
ip nexthop add id 6 via 192.0.2.1 dev vA
ip nexthop add id 7 group 6
ip route add default nhid 5 metric 2
ip route add default nhid 7 metric 7
kernel 198.51.100.10 8.8.8.8 172.16.0.0 255.255.0.0
expect 192.0.2.1 0 g 8.8.8.8 198.51.100.0 255.255.255.0
expect Y 0 s
expect @vA@,192.0.2.1 0 r
EOF_TABLE

lab_table "a link set down is no adapter; one without carrier still is" <<'EOF_TABLE'
ip route add default via 198.51.100.1 dev vB metric 5
ip route add default via 192.0.2.1 dev vA metric 10
# vB loses its carrier with its twin; its route stays.
ip link set vnone down
kernel 198.51.100.1 8.8.8.8 10.0.0.0 255.0.0.0
# vnone's subnet is on no adapter now: the first gateway of the first one.
expect 192.0.2.1 0 g 192.168.77.5 0.0.0.0 0.0.0.0
expect 198.51.100.1 0 g 198.51.100.7 0.0.0.0 0.0.0.0
expect Y 0 s
expect @vA@,192.0.2.1|@vB@,198.51.100.1 0 r
EOF_TABLE

lab_table "a static adapter with a leased alias is still static" <<'EOF_TABLE'
ip addr add 10.77.0.5/16 dev vA valid_lft 3600 preferred_lft 3600
ip addr add 192.0.2.77/24 dev vB valid_lft 3600 preferred_lft 3600
ip route add default via 192.0.2.1 dev vA
ip route add default via 203.0.113.1 dev vdyn metric 9
# vB's gateway lies on a leased address's subnet only: vB came by DHCP.
ip route add default via 192.0.2.1 dev vB metric 12 onlink
expect Y 0 s
expect @vA@,192.0.2.1 0 r
EOF_TABLE

lab_table "multipath routes: each gateway once, dead paths left out" <<'EOF_TABLE'
ip route add default nexthop via 198.51.100.1 dev vB nexthop via 198.51.100.1 dev vB nexthop via 192.0.2.1 dev vA
ip route add default via 198.51.100.1 dev vB metric 10
ip addr add 10.99.0.10/16 dev vnone
ip route add default metric 20 nexthop via 10.99.0.1 dev vnone nexthop via 198.51.100.254 dev vB
ip route add default via 203.0.113.1 dev vdyn metric 30
# The path through vnone dies with its link: vA's and vB's next hops lie
# inside the network, and the dead one is not taken.
ip link set vnone down
expect 203.0.113.1 0 g 8.8.8.8 192.0.0.0 248.0.0.0
expect Y 0 s
expect @vA@,192.0.2.1|@vB@,198.51.100.1|@vB@,198.51.100.254 0 r
EOF_TABLE

# A record whose print fails is kept for the next "r" ("r" reads no table).
echo "== a record whose print fails"
printf '%s' "11,192.0.2.1" >static_gws.mem
"$program" r >/dev/full
rc=$?
if [ "$rc" != 1 ] || [ "$(cat static_gws.mem 2>/dev/null)" != "11,192.0.2.1" ]; then
    echo "FAIL: r into a full device: exit $rc, record '$(cat static_gws.mem 2>/dev/null)'" >&2
    LAB_FAILURES=$((LAB_FAILURES + 1))
fi
# The reader has gone when the probe writes.
( sleep 0.5; exec timeout 15 "$program" r ) | true
rc=${PIPESTATUS[0]}
if [ "$rc" != 1 ] || [ "$(cat static_gws.mem 2>/dev/null)" != "11,192.0.2.1" ]; then
    echo "FAIL: r into a closed pipe: exit $rc, record '$(cat static_gws.mem 2>/dev/null)'" >&2
    LAB_FAILURES=$((LAB_FAILURES + 1))
fi
out=$("$program" r)
[ "$out" = "11,192.0.2.1" ] && [ ! -e static_gws.mem ] || {
    echo "FAIL: r after the failed prints gave '$out'" >&2
    LAB_FAILURES=$((LAB_FAILURES + 1))
}

echo "$LAB_FAILURES failures"
[ "$LAB_FAILURES" -eq 0 ]
