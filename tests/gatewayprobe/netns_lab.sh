# Sourced by the namespace tests of gatewayprobe. Builds one network namespace
# holding every link the tests look at, and removes all of it again.
#
#   vdyn  (veth, Ethernet)  203.0.113.5/24 with a lease lifetime; default via 203.0.113.1 metric 9
#   vA    (veth, Ethernet)  192.0.2.10/24 and 172.20.0.10/16, static; default via 192.0.2.1 metric 0
#   vB    (veth, Ethernet)  198.51.100.10/24, static; default via 198.51.100.1 metric 3
#                           and via 198.51.100.254 metric 4
#   vnone (veth, Ethernet)  no address, no gateway
#   tn0   (TUN, no carrier) 10.9.0.2/24, static; default via 10.9.0.1 metric 1
#
# vdyn/vA and vB/vnone are veth pairs with both ends inside the namespace.

LAB_NS=""

lab_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Deletes what lab_create made, by name, whatever state it reached.
lab_destroy() {
    [ -n "$LAB_NS" ] || return 0
    if ip netns list | grep -qw "$LAB_NS"; then
        for link in tn0 vA vB; do
            ip -n "$LAB_NS" link del "$link" 2>/dev/null
        done
        ip netns del "$LAB_NS"
    fi
    LAB_NS=""
}

# lab_create NAME
lab_create() {
    LAB_NS=$1
    ip netns add "$LAB_NS" || lab_fail "cannot create namespace $LAB_NS"
    set -e
    ip -n "$LAB_NS" link set lo up
    # Created one pair after the other so that the interface indexes follow
    # vdyn < vA < vB < vnone < tn0 (a veth peer is registered before its twin).
    ip -n "$LAB_NS" link add vA type veth peer name vdyn
    ip -n "$LAB_NS" link add vnone type veth peer name vB
    ip -n "$LAB_NS" tuntap add dev tn0 mode tun
    for link in vdyn vA vB vnone tn0; do
        ip -n "$LAB_NS" link set "$link" up
    done
    ip -n "$LAB_NS" addr add 203.0.113.5/24 dev vdyn valid_lft 3600 preferred_lft 3600
    ip -n "$LAB_NS" addr add 192.0.2.10/24 dev vA
    ip -n "$LAB_NS" addr add 172.20.0.10/16 dev vA
    ip -n "$LAB_NS" addr add 198.51.100.10/24 dev vB
    ip -n "$LAB_NS" addr add 10.9.0.2/24 dev tn0
    ip -n "$LAB_NS" route add default via 203.0.113.1 dev vdyn metric 9
    ip -n "$LAB_NS" route add default via 198.51.100.254 dev vB metric 4
    ip -n "$LAB_NS" route add default via 192.0.2.1 dev vA metric 0
    ip -n "$LAB_NS" route add default via 10.9.0.1 dev tn0 metric 1
    ip -n "$LAB_NS" route add default via 198.51.100.1 dev vB metric 3
    set +e
}

# lab_index LINK: the interface index of LINK inside the namespace.
lab_index() {
    ip -n "$LAB_NS" -o link show dev "$1" | cut -d: -f1
}
