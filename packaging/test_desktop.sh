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
