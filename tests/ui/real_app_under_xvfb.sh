#!/usr/bin/env bash
# Starts the real tessary program on a virtual X display, on a private session bus with a stand-in
# tray, against the devservice on the loopback address the test build points at. Passes when the
# program registers its tray icon and opens its main window (nobody is signed in, so the launch
# restore ends in the main window), and bounds its malloc arenas before it starts any thread.
set -euo pipefail
app=$1 devservice=$2 watcher=$3 listen=$4

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"

"$devservice" --listen "$listen" --demo demo-user > "$work/devservice.out" 2>&1 &
# Waits up to a generous bound for a line matching $2 in file $1.
wait_for_line() {
  for _ in $(seq 300); do
    if grep -q "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for '$2' in $1:" >&2
  cat "$1" >&2 || true
  return 1
}
wait_for_line "$work/devservice.out" "^http://"

export work app watcher
dbus-run-session -- xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" bash -euo pipefail -c '
  "$watcher" > "$work/watcher.out" 2>&1 &
  watcher_pid=$!
  for _ in $(seq 300); do grep -q "^ready" "$work/watcher.out" && break; sleep 0.1; done
  QT_QPA_PLATFORM=xcb "$app" > "$work/app.out" 2>&1 &
  app_pid=$!
  ok=1
  for _ in $(seq 300); do
    if grep -q "^registered" "$work/watcher.out" && xwininfo -root -tree | grep -q "\"Tessary\": (\"tessary\" \"Tessary\")"; then ok=0; break; fi
    sleep 0.1
  done
  # The arena bound must come before the first thread (the program says so, and a debug build stops).
  if grep -q "malloc arenas were bounded after" "$work/app.out"; then
    echo "the malloc arena bound came after a thread had started" >&2
    ok=1
  fi
  if [[ $ok -ne 0 ]]; then
    echo "tray icon or main window missing, or the program failed" >&2
    echo "--- watcher" >&2; cat "$work/watcher.out" >&2
    echo "--- windows" >&2; xwininfo -root -tree >&2 || true
    echo "--- app" >&2; cat "$work/app.out" >&2
  fi
  # The stand-in tray outlives its bus: it goes with the app.
  kill "$app_pid" "$watcher_pid" 2>/dev/null || true
  wait "$app_pid" "$watcher_pid" 2>/dev/null || true
  exit $ok
'
