# Sourced (by bash) by the namespace tests of gatewayprobe. Builds one network
# namespace holding every link the tests look at, runs the probe in it and
# removes all of it again. Nothing is created outside that namespace.
#
# The table the Linux and Windows tests share (lab_create):
#
#   vdyn  (veth, Ethernet)  203.0.113.5/24 with a lease lifetime; default via 203.0.113.1 metric 9
#   vA    (veth, Ethernet)  192.0.2.10/24 and 172.20.0.10/16, static; default via 192.0.2.1 metric 0
#   vB    (veth, Ethernet)  198.51.100.10/24, static; default via 198.51.100.1 metric 3
#                           and via 198.51.100.254 metric 4
#   vnone (veth, Ethernet)  192.168.77.10/24, static; no gateway
#   tn0   (TUN, no carrier) 10.9.0.2/24, static; default via 10.9.0.1 metric 1
#
# vdyn/vA and vB/vnone are veth pairs with both ends inside the namespace.
# lab_new makes the same links with their addresses and no route, for tables
# of a test's own.

LAB_NS=""
LAB_FAILURES=0
LAB_PROBE=()  # the command that runs the probe inside the namespace

lab_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# lab_unique_name PREFIX: a namespace name no other run uses.
lab_unique_name() {
    echo "$1-$$-$(date +%s%N | tail -c 7)"
}

# Deletes what lab_create made, by name, whatever state it reached.
lab_destroy() {
    [ -n "$LAB_NS" ] || return 0
    if [ -e "/run/netns/$LAB_NS" ]; then
        for link in tn0 vA vB; do
            ip -n "$LAB_NS" link del "$link" 2>/dev/null
        done
        ip netns del "$LAB_NS"
    fi
    LAB_NS=""
}

# The links every table starts from, with their addresses and no route.
lab_links() {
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
    ip -n "$LAB_NS" addr add 192.168.77.10/24 dev vnone
    ip -n "$LAB_NS" addr add 10.9.0.2/24 dev tn0
    set +e
}

# The default routes of the table described at the top.
lab_shared_routes() {
    set -e
    ip -n "$LAB_NS" route add default via 203.0.113.1 dev vdyn metric 9
    ip -n "$LAB_NS" route add default via 198.51.100.254 dev vB metric 4
    ip -n "$LAB_NS" route add default via 192.0.2.1 dev vA metric 0
    ip -n "$LAB_NS" route add default via 10.9.0.1 dev tn0 metric 1
    ip -n "$LAB_NS" route add default via 198.51.100.1 dev vB metric 3
    set +e
}

# lab_new NAME: a namespace holding the links and no route.
lab_new() {
    LAB_NS=$1
    ip netns add "$LAB_NS" || lab_fail "cannot create namespace $LAB_NS"
    lab_links
}

# lab_create NAME: the table described at the top.
lab_create() {
    lab_new "$1"
    lab_shared_routes
}

# lab_index LINK: the interface index of LINK inside the namespace.
lab_index() {
    ip -n "$LAB_NS" -o link show dev "$1" | cut -d: -f1
}

# lab_expect TEXT STATUS ARGS...: runs the probe in the current folder with
# ARGS and checks what it prints and its exit status.
lab_expect() {
    local text=$1 status=$2
    shift 2
    local out rc
    out=$(timeout 15 "${LAB_PROBE[@]}" "$@" </dev/null)
    rc=$?
    if [ "$out" != "$text" ] || [ "$rc" != "$status" ]; then
        echo "FAIL: [$*] printed '$out' exit $rc, expected '$text' exit $status" >&2
        LAB_FAILURES=$((LAB_FAILURES + 1))
    else
        echo "ok: [$*] '$out' exit $rc"
    fi
}

# lab_links_of TEXT: TEXT with each @link@ replaced by that link's index.
lab_links_of() {
    local text=$1 link
    for link in vdyn vA vB vnone tn0; do
        text=${text//@$link@/$(lab_index "$link")}
    done
    printf '%s' "$text"
}

# The answers of "g" that come from the adapters of the table above, the
# same for every build: with mask 0.0.0.0 no default route is eligible.
lab_check_adapter_answers() {
    lab_expect 198.51.100.1 0 g 198.51.100.3 0.0.0.0 0.0.0.0
    # On vA's subnet through its second address.
    lab_expect 192.0.2.1 0 g 172.20.5.5 0.0.0.0 0.0.0.0
    # On tn0's subnet only, which is no Ethernet adapter: the first Ethernet
    # adapter with a gateway answers, leased address or not.
    lab_expect 203.0.113.1 0 g 10.9.0.5 0.0.0.0 0.0.0.0
}
