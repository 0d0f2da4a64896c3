#!/usr/bin/env bash
# scripts/run --demo-sign-in, run twice against the test build (--use-build) as on a machine without
# a desktop: no display (the script starts Xvfb with a window manager) and no session bus (it runs
# the app in a throwaway keyring). The first run starts over (--fresh), signs the demo user in and
# the demo projects arrive in the folder; a file added there is uploaded. The second run, on the
# stand-in's kept state, signs in again with the folder the app knows, and its first full sync pass
# moves nothing to the Trash and leaves every file as it was.
# Usage: demo_sign_in_test.sh SOURCE_DIR BUILD_DIR BUNDLE_ID
set -euo pipefail
source_dir=$1 build_dir=$2 bundle_id=$3

work=$(mktemp -d)
script_pid=""
stop_script() {
  [[ $script_pid ]] || return 0
  # The script and all it started share its process group, as a terminal's Ctrl-C reaches them.
  kill -INT -- "-$script_pid" 2>/dev/null || true
  wait "$script_pid" 2>/dev/null || true
  script_pid=""
}
trap 'stop_script; rm -rf "$work"' EXIT

mkdir -m 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" ASAN_OPTIONS=detect_leaks=0
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP \
  DESKTOP_SESSION BROWSER TESSARY_RUN_THROWAWAY_KEYRING
place="$work/sync place"
mkdir -p "$place"
sync_folder="$place/Tessary"
state_file="$build_dir/devservice-state/state.json"

failed=0
check() {
  if ! eval "$1"; then
    echo "FAILED: $2" >&2
    failed=1
  fi
}
# Waits up to $1 seconds for the condition $2 (a command line); says what it waited for otherwise.
await() {
  local seconds=$1 condition=$2 what=$3
  for _ in $(seq $((seconds * 10))); do
    eval "$condition" && return 0
    sleep 0.1
  done
  echo "FAILED: $what within $seconds s" >&2
  return 1
}
run_script() {
  local log=$1; shift
  setsid "$source_dir/scripts/run" --use-build "$build_dir" "$@" >"$log" 2>&1 &
  script_pid=$!
}
show_log() { echo "--- $1" >&2; cat "$1" >&2; }
demo_files_arrived() {
  [[ $(cat "$sync_folder/Band Rehearsal/drums.txt" 2>/dev/null) == "drum take 1" &&
     $(cat "$sync_folder/Band Rehearsal/notes/setlist.txt" 2>/dev/null) == $'1. Intro\n2. Theme' &&
     $(cat "$sync_folder/Film Score/cue-01.txt" 2>/dev/null) == "cue 1, 0:00-0:42" &&
     $(cat "$sync_folder/idea.txt" 2>/dev/null) == "a melody for later" ]]
}

# --- first run: from scratch, over what an earlier run left: a state the stand-in could not use
# and the app's defaults ---
mkdir -p "$(dirname "$state_file")" "$XDG_CONFIG_HOME/$bundle_id"
echo "left by an earlier run" >"$state_file"
echo "{}" >"$XDG_CONFIG_HOME/$bundle_id/$bundle_id.json"
run_script "$work/first.log" --fresh --demo-sign-in "$place"
if ! await 300 demo_files_arrived "the demo projects arrive in $sync_folder"; then
  show_log "$work/first.log"; exit 1
fi
check 'grep -qxF "scripts/run: --fresh removed $build_dir/devservice-state" "$work/first.log"' \
  "--fresh says that it removed the stand-in's state"
check 'grep -qxF "scripts/run: --fresh removed $XDG_CONFIG_HOME/$bundle_id" "$work/first.log"' \
  "--fresh says that it removed the app's defaults"
check 'grep -q "throwaway keyring" "$work/first.log"' "the run says that the sign-in lasts only as long as the script"
echo "cue 2" >"$sync_folder/Film Score/cue-02.txt"
if ! await 300 'grep -q "\"filepath\": \"cue-02.txt\"" "$state_file"' "the new file is uploaded and kept"; then
  show_log "$work/first.log"; exit 1
fi
stop_script

# --- second run: the same state, the same folder ---
run_script "$work/second.log" --demo-sign-in "$place"
if ! await 300 'grep -q "^scripts/run: --demo-sign-in: signed in" "$work/second.log" &&
                grep -q "Full sync completed" "$work/second.log"' "a signed-in full sync pass"; then
  show_log "$work/second.log"; exit 1
fi
check '[[ -z $(ls -A "$XDG_DATA_HOME/Trash/files" 2>/dev/null) ]]' "nothing is moved to the Trash"
check demo_files_arrived "the demo files are as they were"
check '[[ $(cat "$sync_folder/Film Score/cue-02.txt") == "cue 2" ]]' "the uploaded file is as it was"
check '[[ $(grep -c "\"assetId\"" "$state_file") == 5 ]]' "the stand-in holds the four demo files and the upload, once each"
check '! grep -q "Resolving difference" "$work/second.log"' "the second run finds no difference to resolve"
stop_script
if ((failed)); then show_log "$work/second.log"; fi
exit "$failed"
