# Sourced (by bash) by the tests of the Windows build. Gives the test a Wine
# prefix of its own under a scratch folder, and stops the wineserver it
# started (that prefix's only) before the folder goes.
#
#   wine_env_init DIST       skips the test (status 77) when DIST holds no
#                            Windows build (scripts/build-windows makes it)
#   wine_start [NETNS]       starts the prefix's wineserver, inside network
#                            namespace NETNS when given (Wine's network is that
#                            of its wineserver), and creates the prefix
#   wine_run ARGS...         runs `wine ARGS` in the prefix (and namespace)
WINE_SCRATCH=""
WINE_NETNS=""
WINE_STARTED=0
WINE_IN_NS=()

wine_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

wine_env_init() {
    WINE_DIST=$1
    if [ ! -e "$WINE_DIST/halvex-vpn.exe" ] || [ ! -e "$WINE_DIST/gatewayprobe.exe" ]; then
        echo "SKIPPED: no Windows build in $WINE_DIST (run scripts/build-windows first)"
        exit 77
    fi
    WINE_SCRATCH=$(mktemp -d -t halvex-windows.XXXXXX)
    mkdir "$WINE_SCRATCH/prefix" "$WINE_SCRATCH/tmp"
    export WINEPREFIX=$WINE_SCRATCH/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # The Windows Qt has only its windows platform; the test setup names another.
    unset QT_QPA_PLATFORM
    trap wine_cleanup EXIT
    trap 'exit 1' INT TERM
}

wine_cleanup() {
    if [ "$WINE_STARTED" = 1 ]; then
        timeout 30 "${WINE_IN_NS[@]}" wineserver -k 2>/dev/null
        timeout 30 wineserver -w 2>/dev/null
    fi
    declare -F wine_test_cleanup >/dev/null && wine_test_cleanup
    [ -z "$WINE_SCRATCH" ] || rm -rf "$WINE_SCRATCH"
}

wine_start() {
    WINE_NETNS=${1:-}
    [ -z "$WINE_NETNS" ] || WINE_IN_NS=(ip netns exec "$WINE_NETNS")
    WINE_STARTED=1
    timeout 30 "${WINE_IN_NS[@]}" wineserver -p || wine_fail "wineserver did not start"
    timeout 120 "${WINE_IN_NS[@]}" wine wineboot -i >/dev/null 2>&1 || wine_fail "Wine prefix not created"
}

wine_run() {
    "${WINE_IN_NS[@]}" wine "$@"
}

# The GUI tests (on the X server of tools/with-display).
#   wine_program           starts DIST/halvex-vpn.exe in the prefix
#   wine_window TITLE      the id of the first window titled TITLE (a regular
#                          expression), waiting up to 60 s; fails without one
#   wine_stop_programs     ends every program of the prefix (its wineserver too)
wine_program() {
    (cd "$WINE_DIST" && exec timeout 300 "${WINE_IN_NS[@]}" wine halvex-vpn.exe) </dev/null >/dev/null 2>&1 &
    disown
}

wine_window() {
    local window
    for _ in $(seq 120); do
        window=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
        if [ -n "$window" ]; then
            # A window paints after it maps.
            sleep 2
            echo "$window"
            return 0
        fi
        sleep 0.5
    done
    wine_fail "no window titled \"$1\" within 60 s"
}

wine_stop_programs() {
    timeout 30 "${WINE_IN_NS[@]}" wineserver -k 2>/dev/null
    timeout 30 wineserver -w 2>/dev/null
}
