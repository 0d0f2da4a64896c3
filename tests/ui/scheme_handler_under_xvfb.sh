#!/usr/bin/env bash
# The sign-in callback reaches a running tessary through the desktop's handler of its URL scheme, in
# a session without a desktop environment (the one scripts/run makes, plain window managers): a
# private XDG data home holds the desktop entry written by the same writer as the install rules and
# scripts/run, and mimeapps.list registers it for the scheme. `xdg-open <url>` (its generic mode) and
# `gio open <url>` must each start the program with the URL, which hands it to the running
# instance; gio also with a program path that needs quoting.
# Usage: scheme_handler_under_xvfb.sh SOURCE_DIR TESSARY BUNDLE_ID
set -euo pipefail
source_dir=$1 app=$2 bundle_id=$3

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_DIRS="$work/system-data" XDG_CONFIG_DIRS="$work/system-config"
mkdir -p "$HOME" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$XDG_DATA_DIRS" "$XDG_CONFIG_DIRS"
# No desktop environment: xdg-open falls back to its generic mode.
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION \
  KDE_SESSION_VERSION MATE_DESKTOP_SESSION_ID BROWSER
printf '[Default Applications]\nx-scheme-handler/%s=%s.desktop\n' "$bundle_id" "$bundle_id" \
  > "$XDG_CONFIG_HOME/mimeapps.list"

# A path with a blank, quotes and characters the Desktop Entry rules reserve, for the same program.
odd_folder="$work/apps dir \"it's\" & (\$HOME) \`x\`"
mkdir -p "$odd_folder"
ln -s "$app" "$odd_folder/tessary"

export source_dir app bundle_id work odd_folder
dbus-run-session -- xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" bash -euo pipefail -c '
  register() {
    cmake -DTEMPLATE="$source_dir/app/resources/tessary.desktop.in" \
      -DOUTPUT="$XDG_DATA_HOME/applications/$bundle_id.desktop" -DPROGRAM="$1" -DBUNDLE_ID="$bundle_id" \
      -P "$source_dir/cmake/TessaryDesktopEntry.cmake"
  }
  # Waits up to a generous bound for the running instance to log that it was handed $1.
  handed_over() {
    for _ in $(seq 300); do
      grep -qF "custom-scheme url: $1" "$work/app.out" && return 0
      sleep 0.1
    done
    echo "the running instance was not handed $1" >&2
    return 1
  }

  QT_QPA_PLATFORM=xcb "$app" > "$work/app.out" 2>&1 &
  app_pid=$!
  for _ in $(seq 300); do
    xwininfo -root -tree | grep -q "\"Tessary\": (\"tessary\" \"Tessary\")" && break
    sleep 0.1
  done

  failed=0
  check() {
    local name=$1 program=$2 path=$3; shift 3
    register "$program"
    echo "--- $name: $(grep "^Exec=" "$XDG_DATA_HOME/applications/$bundle_id.desktop")"
    # Another host than the sign-in'"'"'s: the instance logs the path of what it was handed.
    if ! "$@" "$bundle_id://elsewhere.example.com$path?code=c&state=s"; then
      echo "$name: the launcher failed" >&2; failed=1; return
    fi
    handed_over "$path" || failed=1
  }
  check "xdg-open, plain path" "$app" /via-xdg-open xdg-open
  check "gio, plain path" "$app" /via-gio gio open
  check "gio, path that needs quoting" "$odd_folder/tessary" /via-gio-quoted gio open

  if [[ $failed -ne 0 ]]; then echo "--- app" >&2; cat "$work/app.out" >&2; fi
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  exit $failed
'
