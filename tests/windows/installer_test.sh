#!/bin/bash
# installer_test.sh DIST VERSION: the Windows installer, made from DIST with
# packaging/windows/halvex-vpn.nsi, installed and uninstalled under Wine as a
# user would, on the X server of tools/with-display.
#
# - The silent install (/S) puts every file of DIST, unchanged, into
#   C:\Program Files\Halvex VPN, with the uninstaller; registers it under
#   HKLM\...\Uninstall\Halvex VPN (name, version, publisher, how to uninstall);
#   and puts a shortcut to the installed program in the Start menu.
# - The shortcut starts the installed halvex-vpn.exe, which shows its window.
# - The uninstaller the key names, run silently, removes the files, the
#   folder, the shortcut and the key.
# - Installed into a folder of the user's choice (/D=) that holds a file of
#   theirs, the uninstaller removes its own files and leaves theirs; while
#   the installed program runs, the installer and the uninstaller stop and
#   leave it whole and registered.
set -u
here=$(dirname "$0")
tree=$(cd "$here/../.." && pwd)
. "$here/wine_env.sh"
wine_env_init "$1"
version=$2
command -v makensis >/dev/null || wine_fail "makensis is missing (scripts/install-deps installs nsis)"

installer=$WINE_SCRATCH/halvex-vpn-$version-setup.exe
makensis -V2 -DDIST="$(cd "$WINE_DIST" && pwd)" -DOUTFILE="$installer" \
    "$tree/packaging/windows/halvex-vpn.nsi" || wine_fail "makensis did not make the installer"
echo "ok: installer made, $(du -h "$installer" | cut -f1)"
wine_start

drive_c=$WINEPREFIX/drive_c
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvex VPN'
shortcut_win='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Halvex VPN.lnk'
shortcut=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Halvex\ VPN.lnk

# reg_value NAME: the value NAME of the uninstall key, empty when absent.
reg_value() {
    wine_run reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# expect_installed UNIX-DIR WIN-DIR: DIST's files in UNIX-DIR, each the same
# as in DIST, with the uninstaller, and the key names WIN-DIR.
expect_installed() {
    local dir=$1 win_dir=$2 file
    while IFS= read -r file; do
        cmp -s "$WINE_DIST/$file" "$dir/$file" || wine_fail "$file not installed as in dist/"
    done < <(cd "$WINE_DIST" && find . -type f -printf '%P\n')
    [ -f "$dir/uninstall.exe" ] || wine_fail "no uninstall.exe in $win_dir"
    echo "ok: the $(cd "$WINE_DIST" && find . -type f | wc -l) files of dist/ and uninstall.exe in $win_dir"

    local name want
    for name in DisplayName DisplayVersion Publisher UninstallString InstallLocation; do
        case $name in
        DisplayName) want="Halvex VPN" ;;
        DisplayVersion) want=$version ;;
        Publisher) want=Pellmoor ;;
        UninstallString) want="\"$win_dir\\uninstall.exe\"" ;;
        InstallLocation) want=$win_dir ;;
        esac
        [ "$(reg_value "$name")" = "$want" ] ||
            wine_fail "the uninstall key's $name is \"$(reg_value "$name")\", not \"$want\""
    done
    echo "ok: $key names \"Halvex VPN\" $version by Pellmoor, uninstalled by $(reg_value UninstallString)"

    [ -f "$shortcut" ] || wine_fail "no Start-menu shortcut $shortcut_win"
    grep -qaF "$win_dir\\halvex-vpn.exe" "$shortcut" ||
        wine_fail "the Start-menu shortcut does not name $win_dir\\halvex-vpn.exe"
    echo "ok: the Start-menu shortcut names $win_dir\\halvex-vpn.exe"
}

# uninstall: runs the uninstaller the key names, silently. It copies itself
# to %TEMP% and works from there after its first process has ended: done is
# when the prefix's wineserver ends with the last of its processes.
uninstall() {
    local program
    program=$(reg_value UninstallString)
    program=${program#\"}
    program=${program%\"}
    [ -n "$program" ] || wine_fail "no UninstallString in $key"
    wine_run "$program" /S || wine_fail "the uninstaller failed"
    timeout 60 wineserver -w || wine_fail "the uninstaller did not end within 60 s"
}

# expect_removed UNIX-DIR: no file of DIST in UNIX-DIR, no uninstaller, no
# shortcut, no key.
expect_removed() {
    local dir=$1 file
    while IFS= read -r file; do
        [ ! -e "$dir/$file" ] || wine_fail "$file left after the uninstall"
    done < <(cd "$WINE_DIST" && find . -mindepth 1 -printf '%P\n')
    [ ! -e "$dir/uninstall.exe" ] || wine_fail "uninstall.exe left after the uninstall"
    [ ! -e "$shortcut" ] || wine_fail "the Start-menu shortcut left after the uninstall"
    wine_run reg query "$key" >/dev/null 2>&1 && wine_fail "$key left after the uninstall"
    echo "ok: files, shortcut and key removed"
}

# The default place.
installed=$drive_c/Program\ Files/Halvex\ VPN
wine_run "$installer" /S || wine_fail "the silent install failed"
expect_installed "$installed" 'C:\Program Files\Halvex VPN'

(exec timeout 300 wine start "$shortcut_win") </dev/null >/dev/null 2>&1 &
disown
window=$(wine_window "^Halvex VPN ${version//./\\.}\$") || exit 1
program=$(tr '\0' ' ' <"/proc/$(xdotool getwindowpid "$window")/cmdline" | sed 's/ *$//')
[[ $program == 'C:\Program Files\Halvex VPN\halvex-vpn.exe'* ]] ||
    wine_fail "the window belongs to \"$program\", not the installed program"
echo "ok: the shortcut started $program, window \"$(xdotool getwindowname "$window")\""
wine_stop_programs

uninstall
expect_removed "$installed"
[ ! -e "$installed" ] || wine_fail "C:\\Program Files\\Halvex VPN left after the uninstall"

# A folder of the user's, with a file of theirs in it.
chosen=$drive_c/Tools/Halvex
mkdir -p "$chosen"
echo "the user's own notes" >"$chosen/notes.txt"
wine_run "$installer" /S '/D=C:\Tools\Halvex' || wine_fail "the silent install into C:\\Tools\\Halvex failed"
expect_installed "$chosen" 'C:\Tools\Halvex'

# While the program runs, Windows keeps its files from being replaced or
# deleted: the installer and the uninstaller (run in place, to see its status)
# stop, and leave the installation whole and registered.
(cd "$chosen" && exec timeout 300 wine halvex-vpn.exe) </dev/null >/dev/null 2>&1 &
disown
wine_window "^Halvex VPN ${version//./\\.}\$" >/dev/null || exit 1
wine_run "$installer" /S '/D=C:\Tools\Halvex' && wine_fail "the installer went on while the program ran"
wine_run 'C:\Tools\Halvex\uninstall.exe' /S '_?=C:\Tools\Halvex' &&
    wine_fail "the uninstaller went on while the program ran"
expect_installed "$chosen" 'C:\Tools\Halvex'
echo "ok: while the program runs, the installer and the uninstaller stop"
wine_stop_programs

uninstall
expect_removed "$chosen"
[ "$(cat "$chosen/notes.txt" 2>/dev/null)" = "the user's own notes" ] ||
    wine_fail "the uninstall took the user's notes.txt from C:\\Tools\\Halvex"
echo "ok: the user's notes.txt stays in C:\\Tools\\Halvex"
