# Shared by the lab's own tests (sourced). Each test runs its body inside
# `lab with`, records the namespaces and pids it saw in its work folder, and
# checks afterwards that none of them is left.

LAB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lab
export LAB_QUIET=1
# Below the tests' ctest timeouts: ctest kills without letting `lab with` clean up.
export LAB_TIMEOUT=${LAB_TIMEOUT:-90}

fail() { echo "FAIL: $*" >&2; exit 1; }

# True while process $1 runs (a zombie that PID 1 has not reaped yet is gone).
alive() {
    local s
    read -r s 2>/dev/null <"/proc/$1/stat" || return 1
    s=${s##*) }
    [ "${s%% *}" != Z ]
}

# Waits up to $2 seconds for process $1 to end.
wait_gone() {
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        alive "$1" || return 0
        sleep 0.1
    done
    return 1
}

# Waits up to $2 seconds for file $1 while process $3 runs.
wait_file() {
    local i
    for ((i = 0; i < $2 * 10; i++)); do
        [ -f "$1" ] && return 0
        alive "$3" || return 1
        sleep 0.1
    done
    return 1
}

# Inside `lab with`: remembers what must be gone after it.
record_lab() {
    printf '%s\n' "$LAB_NS_GW" "$LAB_NS_CLIENT" >>"$1/namespaces"
    echo "$LAB_OCSERV_PID" >>"$1/pids"
}

# Pings the gateway's tunnel address from the client namespace: up to $1
# tries one second apart; true at the first answer.
tunnel_ping() {
    local i
    for ((i = 0; i < $1; i++)); do
        ip netns exec "$LAB_NS_CLIENT" ping -c 1 -W 1 "$LAB_TUNNEL_GATEWAY" >/dev/null 2>&1 && return 0
    done
    return 1
}

# A private work folder that ocserv's workers (user nobody) can traverse.
make_work() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/hvx-$1.XXXXXX") || exit 1
    trap 'rm -rf "$WORK"' EXIT
    chmod 0755 "$WORK"
    HOST_FILES=$(sha256sum /etc/resolv.conf /etc/hosts 2>/dev/null)
}

# After `lab with`: no namespace, process or lab file is left, and the
# host's resolver files are as they were.
check_nothing_left() {
    local ns pid
    for d in "$WORK"/lab*; do
        [ -e "$d" ] && fail "the lab's folder is left: $d"
    done
    while read -r ns; do
        ip netns list | grep -qw "$ns" && fail "namespace $ns is left"
    done <"$WORK/namespaces"
    while read -r pid; do
        [ -n "$pid" ] && alive "$pid" && fail "process $pid is left"
    done <"$WORK/pids"
    [ "$(sha256sum /etc/resolv.conf /etc/hosts 2>/dev/null)" = "$HOST_FILES" ] ||
        fail "the host's /etc/resolv.conf or /etc/hosts changed"
}
