#!/usr/bin/env bash
# With the desktop entry registered in the user's own folders, xdg-open
# hands a "zul://" link to the program.
set -uo pipefail
pkgbuild=$1
program_dir=$2
here=$(dirname "$0")
# shellcheck source=test_lib.sh
source "$here/test_lib.sh"
require xdg-open xdg-mime update-desktop-database desktop-file-validate Xvfb

desktop="$pkgbuild/build-tree/zulclient.desktop"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_DIRS="$tmp/none"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$tmp/home/run"
chmod 700 "$tmp/home/run"
cp "$desktop" "$XDG_DATA_HOME/applications/zulclient.desktop"
update-desktop-database "$XDG_DATA_HOME/applications" || fail "update-desktop-database failed"
[[ "$(xdg-mime query default x-scheme-handler/zul)" == zulclient.desktop ]] ||
  fail "zulclient.desktop is not the handler of zul:// links"

start_display
unset DESKTOP_SESSION XDG_CURRENT_DESKTOP KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
link="zul://gameroom/4242"
# Without a desktop, xdg-open runs the handler and waits for it.
HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/home/run" QT_QPA_PLATFORM=offscreen xdg-open "$link" >"$tmp/open.log" 2>&1 &
pids+=($!)
found=""
for _ in $(seq 100); do
  found=$(pgrep -f -x "$program_dir/zulclient $link" | head -n1)
  [[ -n "$found" ]] && break
  sleep 0.1
done
[[ -n "$found" ]] || fail "xdg-open did not start the program with the link: $(cat "$tmp/open.log")"
pids+=("$found")
echo "xdg-open started the program with $link"
kill "$found" 2>/dev/null

# A running, logged-in program takes the link a second start hands over and
# enters the room.
service="$pkgbuild/../localservice/zul_localservice"
[[ -x "$service" ]] || skip_or_fail "the local service is not built"
require xdotool
start_service "$service"
mkdir -p "$tmp/kai/run" && chmod 700 "$tmp/kai/run"
export HOME="$tmp/kai" XDG_RUNTIME_DIR="$tmp/kai/run"
"$program_dir/zulclient" >"$tmp/kai.log" 2>&1 &
pids+=($!)
# Its first-run questions are answered with their default buttons, then the
# login is typed.
login=""
for _ in $(seq 120); do
  login=$(xdotool search --onlyvisible --name '^Login to Zulmara$' 2>/dev/null | head -n1)
  [[ -n "$login" ]] && break
  question=$(xdotool search --onlyvisible --name '^Confirm' 2>/dev/null | head -n1)
  [[ -n "$question" ]] && xdotool windowfocus --sync "$question" key Return 2>/dev/null
  sleep 0.5
done
[[ -n "$login" ]] || fail "no login dialog: $(tail -20 "$tmp/kai.log")"
xdotool windowfocus --sync "$login" type --delay 20 kai
xdotool key Tab type --delay 20 pw
xdotool key Return
log="$HOME/.zulclient/logs/system.log"
for _ in $(seq 120); do
  grep -q "Welcome to Zulmara" "$log" 2>/dev/null && break
  sleep 0.5
done
grep -q "Welcome to Zulmara" "$log" 2>/dev/null || fail "kai did not reach the lobby: $(tail -20 "$log" 2>/dev/null)"
xdg-open "zul://gameroom/room-welcome" >"$tmp/open2.log" 2>&1 &
pids+=($!)
for _ in $(seq 60); do
  grep -q "You have entered Welcome room" "$log" 2>/dev/null && break
  sleep 0.5
done
grep -q "You have entered Welcome room" "$log" ||
  fail "the running program did not enter the room of the link: $(tail -20 "$log"; cat "$tmp/open2.log")"
echo "the running program entered the room of the link xdg-open handed over"
