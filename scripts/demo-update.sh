#!/usr/bin/env bash
# The update demo is the main run command now; this name stays for older notes and habits.
exec "$(dirname "$0")/run.sh" "$@"
