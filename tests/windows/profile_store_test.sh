#!/bin/bash
# profile_store_test.sh DIST OUT-DIR: halvex-vpn.exe from DIST under Wine keeps
# its profiles in the registry. A profile typed into the editor, as a user
# would, appears under HKCU\Software\Pellmoor\Quorvel with its fifteen values,
# the secrets in the protected form of Wine's real CryptProtectData; after a
# restart the editor shows it again without complaint, and a damaged secret
# is reported when it does not open. Pictures of the editor go to OUT-DIR.
set -u
here=$(dirname "$0")
. "$here/wine_env.sh"
wine_env_init "$1"
out=$2
mkdir -p "$out"
wine_start
group='HKCU\Software\Pellmoor\Quorvel\server:lab'

# Places in the windows of this build, in pixels from their top left corner.
click() { # click WINDOW X Y
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.5
}
open_editor() { # the editor of the profile named in the main window's box
    local main
    main=$(wine_window '^Halvex VPN 1\.3$') || exit 1
    click "$main" 316 134
    wine_window '^Edit$'
}
# The gateway and username fields of the editor, as a picture.
fields_picture() { # fields_picture WINDOW FILE
    import -window "$1" -crop 330x45+75+38 +repage "$2" || wine_fail "no picture of the editor"
}

wine_program
editor=$(open_editor) || exit 1
click "$editor" 240 20
xdotool type --delay 20 lab
click "$editor" 240 47
xdotool type --delay 20 gw.lab.example:4443
click "$editor" 240 74
xdotool type --delay 20 alice
click "$editor" 116 473  # remember passwords (batch mode)
fields_picture "$editor" "$out/editor-typed.png"
import -window "$editor" "$out/editor-typed-whole.png"
click "$editor" 285 525  # Save
for _ in $(seq 20); do
    [ -z "$(xdotool search --name '^Edit$' 2>/dev/null)" ] && break
    sleep 0.5
done
[ -z "$(xdotool search --name '^Edit$' 2>/dev/null)" ] || wine_fail "the editor did not close on Save"

# reg prints "    NAME    TYPE    VALUE" per value, with CR LF line ends.
wine_run reg query "$group" </dev/null 2>/dev/null | tr -d '\r' >"$WINE_SCRATCH/values"
value_of() {
    awk -v name="$1" '$1 == name { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print; exit }' "$WINE_SCRATCH/values"
}
names=$(awk 'NF >= 2 && $2 ~ /^REG_/ { print $1 }' "$WINE_SCRATCH/values" | sort | tr '\n' ' ')
expected="batch ca-cert client-cert client-key disable-udp groupname minimize-on-connect password proxy server server-hash server-hash-algo token-str token-type username "
[ "$names" = "$expected" ] || wine_fail "values under $group: '$names', expected '$expected'"
echo "ok: the fifteen values under $group"
[ "$(value_of server)" = gw.lab.example:4443 ] || wine_fail "server is '$(value_of server)'"
[ "$(value_of username)" = alice ] || wine_fail "username is '$(value_of username)'"
[ "$(value_of batch)" = true ] || wine_fail "batch is '$(value_of batch)'"
# Qt writes a byte array as @ByteArray(...); inside it the protected form:
# "xxxx", then the Base64 text of a CryptProtectData blob (version 1 first).
for secret in password client-key token-str; do
    stored=$(value_of "$secret")
    [[ $stored =~ ^@ByteArray\(xxxx([A-Za-z0-9+/]+=*)\)$ ]] || wine_fail "$secret is not in the protected form: '$stored'"
    head=$(printf '%s' "${BASH_REMATCH[1]}" | base64 -d | head -c 4 | od -An -tx1 | tr -d ' \n')
    [ "$head" = 01000000 ] || wine_fail "$secret holds no CryptProtectData blob (starts $head)"
done
echo "ok: password, client-key and token-str protected by CryptProtectData"

# A new start reads the profile back: the editor shows the same fields, and
# every secret opens (one that does not is said in a box titled Halvex-vpn).
wine_stop_programs
wine_program
editor=$(open_editor) || exit 1
sleep 2
[ -z "$(xdotool search --name '^Halvex-vpn$' 2>/dev/null)" ] || wine_fail "the restarted editor reports a profile that failed to load"
fields_picture "$editor" "$out/editor-restarted.png"
import -window "$editor" "$out/editor-restarted-whole.png"
differing=$(compare -metric AE "$out/editor-typed.png" "$out/editor-restarted.png" null: 2>&1)
[ "$differing" = 0 ] || wine_fail "after the restart the editor's gateway and username differ ($differing pixels)"
echo "ok: the profile loads again after a restart"

# The same blob with one byte changed does not open, and the editor says so.
stored=$(value_of password)
blob=${stored#@ByteArray(xxxx}
blob=$(printf '%s' "${blob%)}" | base64 -d | od -An -tx1 -v | tr -d ' \n')
last=$(printf '%02x' $((0x${blob: -2} ^ 0xff)))
damaged=$(printf "$(printf '%s' "${blob:0:${#blob}-2}$last" | sed 's/../\\x&/g')" | base64 -w0)
wine_stop_programs
wine_run reg add "$group" /v password /t REG_SZ /d "@ByteArray(xxxx$damaged)" /f </dev/null >/dev/null 2>&1 ||
    wine_fail "could not damage the stored password"
wine_program
open_editor >/dev/null || exit 1
wine_window '^Halvex-vpn$' >/dev/null || exit 1
echo "ok: a damaged password is reported when the profile loads"
