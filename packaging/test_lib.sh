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

# Starts the local stand-in service and exports the settings it writes.
start_standin() {
  local standin=$1
  "$standin" "$tmp/standin.env" 2>"$tmp/standin.log" &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$tmp/standin.env" ]] && break
    sleep 0.1
  done
  [[ -s "$tmp/standin.env" ]] || fail "the stand-in service did not start: $(cat "$tmp/standin.log")"
  set -a
  # shellcheck disable=SC1091
  source "$tmp/standin.env"
  set +a
}
