#!/bin/bash
# window_test.sh DIST OUT-DIR: halvex-vpn.exe from DIST under Wine, on the X
# server of tools/with-display. Its main window shows (found by its title)
# and a picture of it goes to OUT-DIR/halvex-vpn-wine.png: its tabs and
# buttons carry Chinese texts, which need a CJK font Wine can reach.
set -u
here=$(dirname "$0")
. "$here/wine_env.sh"
wine_env_init "$1"
out=$2
mkdir -p "$out"
wine_start

wine_program
window=$(wine_window '^Halvex VPN 1\.3$') || exit 1
echo "ok: window $window titled \"$(xdotool getwindowname "$window")\""
picture=$out/halvex-vpn-wine.png
rm -f "$picture"
import -window "$window" "$picture" || wine_fail "no picture of window $window"
size=$(identify -format '%wx%h' "$picture")
colours=$(identify -format '%k' "$picture")
echo "ok: $picture, $size, $colours colours"
# An empty or unpainted window has a handful of colours; the traffic light,
# the icons and the antialiased texts give hundreds.
[ "$colours" -gt 100 ] || wine_fail "the picture has only $colours colours: the window did not paint"
