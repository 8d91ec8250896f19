# Shared by the packaging tests: skipping (or failing under CI), a private
# X display, and clean-up of everything a test started.
skip_or_fail() {
  if [[ "${CI:-}" == "true" ]]; then
    echo "FAIL: $*" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

require() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip_or_fail "$tool is not installed (scripts/setup installs it)"
  done
}

pids=()
tmp=$(mktemp -d)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# Starts Xvfb on a free display and exports DISPLAY.
start_display() {
  Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x800x24 >"$tmp/display" 2>"$tmp/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$tmp/display" ]] && break
    sleep 0.1
  done
  [[ -s "$tmp/display" ]] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  export DISPLAY=":$(head -n1 "$tmp/display")"
}

# Starts a service program (the stand-in or the local service) that writes
# the client's settings to the file it is given, and exports them.
start_service() {
  local program=$1 name
  name=$(basename "$program")
  "$program" "$tmp/$name.env" >"$tmp/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$tmp/$name.env" ]] && break
    sleep 0.1
  done
  [[ -s "$tmp/$name.env" ]] || fail "$name did not start: $(cat "$tmp/$name.log")"
  set -a
  # shellcheck disable=SC1090
  source "$tmp/$name.env"
  set +a
}
