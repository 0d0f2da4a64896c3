#!/usr/bin/env bash
# Runs a command in a desktop of its own: a private session bus with a throwaway keyring
# (scripts/keyring-session) and a virtual X display.
# Usage: in_desktop_session.sh SOURCE_DIR COMMAND [ARGUMENT...]
set -euo pipefail
source_dir=$1; shift
exec "$source_dir/scripts/keyring-session" \
  xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" "$@"
