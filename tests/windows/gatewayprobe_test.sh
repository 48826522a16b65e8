#!/bin/bash
# gatewayprobe_test.sh DIST: the gatewayprobe.exe of dist/ (with the DLLs laid
# out beside it) through the Wine test of the cross-built probe.
if [ ! -e "$1/gatewayprobe.exe" ]; then
    echo "SKIPPED: no Windows build in $1 (run scripts/build-windows first)"
    exit 77
fi
exec bash "$(dirname "$0")/../gatewayprobe/wine_test.sh" "$1/gatewayprobe.exe"
