#!/usr/bin/env bash
# Builds the .deb, unpacks it into a temporary root and starts the unpacked
# program against the stand-in service until its login dialog shows: the
# package holds the program and every file it reads from its folder.
set -uo pipefail
build=$1
here=$(dirname "$0")
# shellcheck source=test_lib.sh
source "$here/test_lib.sh"
require cpack dpkg-deb dpkg-shlibdeps desktop-file-validate Xvfb xdotool

(cd "$build" && cpack -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) || fail "cpack: $(tail -20 "$tmp/cpack.log")"
deb=$(ls "$tmp"/pkg/zulclient_*.deb 2>/dev/null | head -n1)
[[ -n "$deb" ]] || fail "no package was made: $(tail -20 "$tmp/cpack.log")"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6network6 libcurl4 libssl3 qt6-qpa-plugins; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[[ "$(dpkg-deb -f "$deb" Recommends)" == *dosbox* ]] || fail "DOSBox is not recommended"
[[ "$(dpkg-deb -f "$deb" Suggests)" == *wine* ]] || fail "Wine is not suggested"

root="$tmp/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
desktop="$root/usr/share/applications/zulclient.desktop"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
grep -qx 'MimeType=x-scheme-handler/zul;' "$desktop" || fail "the desktop entry does not handle zul:// links"
grep -q '^Exec=zulclient %u$' "$desktop" || fail "the desktop entry does not pass the link: $(grep ^Exec "$desktop")"
for size in 16 32 48 64 128 256; do
  [[ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/zulclient.png" ]] || fail "no ${size}x${size} icon"
done
[[ -L "$root/usr/bin/zulclient" && -x "$root/usr/lib/zulclient/zulclient" ]] || fail "the program is not laid out in lib/zulclient with a link in bin"
[[ -f "$root/usr/lib/zulclient/conf/deployment.ini" ]] || fail "the program folder lacks conf/deployment.ini"

start_display
start_service "$build/tests/zul_standin"
mkdir -p "$tmp/home/run" && chmod 700 "$tmp/home/run"
HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/home/run" \
  "$root/usr/bin/zulclient" >"$tmp/client.log" 2>&1 &
client=$!
pids+=("$client")
# A first start asks its first-run questions (the theme, the monitor):
# each is answered with its default button until the login dialog shows.
shown=""
for _ in $(seq 120); do
  kill -0 "$client" 2>/dev/null || fail "the unpacked program ended before its login dialog: $(tail -20 "$tmp/client.log")"
  if xdotool search --name '^Login to Zulmara$' >/dev/null 2>&1; then
    shown=yes
    break
  fi
  question=$(xdotool search --name '^Confirm' 2>/dev/null | head -n1)
  [[ -n "$question" ]] && xdotool windowfocus --sync "$question" key Return 2>/dev/null
  sleep 0.5
done
if [[ -z "$shown" ]]; then
  titles=$(for w in $(xdotool search --name . 2>/dev/null); do xdotool getwindowname "$w"; done | paste -sd'|')
  fail "no login dialog within 60 s (windows: $titles): $(tail -20 "$tmp/client.log")"
fi
echo "the unpacked program shows its login dialog"
