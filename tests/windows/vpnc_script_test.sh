#!/bin/bash
# vpnc_script_test.sh DIST: the Windows routing script (DIST/vpnc-script.js)
# under Wine's cscript with /dry-run, for a full tunnel and a split tunnel,
# inside a namespace whose table gatewayprobe.exe (beside the script) reads:
# the routes that stay outside the tunnel get the next hop it finds there.
set -u
here=$(dirname "$0")
. "$here/wine_env.sh"
. "$here/../gatewayprobe/netns_lab.sh"
wine_env_init "$1"
wine_test_cleanup() { lab_destroy; }
lab_create "$(lab_unique_name halvex-vpnc)"
wine_start "$LAB_NS"
failures=0

# expect STATUS EXPECTED-LINES VAR=VALUE...: the script's dry run with the
# variables given (and no others of the library's).
expect() {
    local status=$1 expected=$2 out rc
    shift 2
    (cd "$WINE_DIST" && timeout 60 env "$@" ip netns exec "$LAB_NS" wine cscript //nologo vpnc-script.js /dry-run) \
        </dev/null >"$WINE_SCRATCH/out"
    rc=$?
    out=$(tr -d '\r' <"$WINE_SCRATCH/out")
    if [ "$out" != "$expected" ] || [ "$rc" != "$status" ]; then
        echo "FAIL: [$*] exit $rc (expected $status); printed:" >&2
        diff <(echo "$expected") <(echo "$out") >&2
        failures=$((failures + 1))
    else
        echo "ok: [$*]"
    fi
}

# In the lab's table the default route through 10.9.0.1 lies inside a tunnel
# network of 10.9.0.0/24: the way out is 198.51.100.1 (metric 3).
full=(TUNIDX=7 VPNGATEWAY=8.8.8.8 INTERNAL_IP4_ADDRESS=10.9.0.2 INTERNAL_IP4_NETMASK=255.255.255.0
      INTERNAL_IP4_MTU=1400 "INTERNAL_IP4_DNS=10.9.0.53 10.9.0.54")
expect 0 "vpnc-script: connect 7
netsh interface ipv4 set subinterface 7 mtu=1400 store=active
netsh interface ipv4 set address name=7 source=static address=10.9.0.2 mask=255.255.255.0 store=active
route add 8.8.8.8 mask 255.255.255.255 198.51.100.1
route add 0.0.0.0 mask 128.0.0.0 10.9.0.2 metric 1 if 7
route add 128.0.0.0 mask 128.0.0.0 10.9.0.2 metric 1 if 7
netsh interface ipv4 set dnsservers name=7 source=static address=10.9.0.53 register=none validate=no
netsh interface ipv4 add dnsservers name=7 address=10.9.0.54 index=2 validate=no" reason=connect "${full[@]}"
expect 0 "vpnc-script: disconnect 7
route delete 8.8.8.8 mask 255.255.255.255" reason=disconnect "${full[@]}"
# Other reasons change nothing.
expect 0 "vpnc-script: pre-init " reason=pre-init

# A tunnel network of 172.16.0.0/16 leaves 10.9.0.1 (metric 1) as the way out.
# The gateway lies inside an included network: its own route keeps the
# tunnel's packets out of the tunnel.
split=(TUNIDX=12 VPNGATEWAY=10.1.2.3 INTERNAL_IP4_ADDRESS=172.16.0.7 INTERNAL_IP4_NETMASK=255.255.0.0
       INTERNAL_IP4_DNS=172.16.0.53
       CISCO_SPLIT_INC=2 CISCO_SPLIT_INC_0_ADDR=10.1.0.0 CISCO_SPLIT_INC_0_MASK=255.255.0.0
       CISCO_SPLIT_INC_1_ADDR=192.168.50.0 CISCO_SPLIT_INC_1_MASK=255.255.255.0
       CISCO_SPLIT_EXC=1 CISCO_SPLIT_EXC_0_ADDR=10.1.5.0 CISCO_SPLIT_EXC_0_MASK=255.255.255.0)
expect 0 "vpnc-script: connect 12
netsh interface ipv4 set address name=12 source=static address=172.16.0.7 mask=255.255.0.0 store=active
route add 10.1.2.3 mask 255.255.255.255 10.9.0.1
route add 10.1.5.0 mask 255.255.255.0 10.9.0.1
route add 10.1.0.0 mask 255.255.0.0 172.16.0.7 metric 1 if 12
route add 192.168.50.0 mask 255.255.255.0 172.16.0.7 metric 1 if 12
netsh interface ipv4 set dnsservers name=12 source=static address=172.16.0.53 register=none validate=no" \
    reason=connect "${split[@]}"
expect 0 "vpnc-script: disconnect 12
route delete 10.1.2.3 mask 255.255.255.255
route delete 10.1.5.0 mask 255.255.255.0" reason=disconnect "${split[@]}"

# Values that are no address or number never reach a command line; the rest
# is still set up and the script reports the failure.
expect 1 "vpnc-script: connect 7
vpnc-script: CISCO_SPLIT_INC_1_ADDR is not a valid address; left out
netsh interface ipv4 set address name=7 source=static address=10.9.0.2 mask=255.255.255.0 store=active
route add 8.8.8.8 mask 255.255.255.255 198.51.100.1
route add 10.1.0.0 mask 255.255.0.0 10.9.0.2 metric 1 if 7
vpnc-script: DNS server 10.9.0.53&calc is not a valid address; left out
netsh interface ipv4 set dnsservers name=7 source=static address=10.9.0.54 register=none validate=no" \
    reason=connect TUNIDX=7 VPNGATEWAY=8.8.8.8 INTERNAL_IP4_ADDRESS=10.9.0.2 INTERNAL_IP4_NETMASK=255.255.255.0 \
    CISCO_SPLIT_INC=2 CISCO_SPLIT_INC_0_ADDR=10.1.0.0 CISCO_SPLIT_INC_0_MASK=255.255.0.0 \
    "CISCO_SPLIT_INC_1_ADDR=10.2.0.0 & calc" CISCO_SPLIT_INC_1_MASK=255.255.0.0 \
    "INTERNAL_IP4_DNS=10.9.0.53&calc 10.9.0.54"
expect 1 "vpnc-script: TUNIDX is not a valid number; left out
vpnc-script: connect 
vpnc-script: TUNIDX, INTERNAL_IP4_ADDRESS and VPNGATEWAY are needed" \
    reason=connect "TUNIDX=7 mtu=1" VPNGATEWAY=8.8.8.8 INTERNAL_IP4_ADDRESS=10.9.0.2

# Run for real before the tunnel opens (the library's pre-init), the script
# changes nothing and leaves no log behind: the program takes the log only
# once the tunnel is set up, which may fail in between.
(cd "$WINE_DIST" && timeout 60 env reason=pre-init ip netns exec "$LAB_NS" wine cscript //nologo vpnc-script.js) \
    </dev/null >/dev/null
left=$(find "$WINEPREFIX/drive_c/users" -iname vpnc.log)
if [ -n "$left" ]; then
    echo "FAIL: pre-init left $left: $(cat "$left")" >&2
    failures=$((failures + 1))
else
    echo "ok: pre-init leaves no log"
fi

echo "$failures failures"
[ "$failures" -eq 0 ]
