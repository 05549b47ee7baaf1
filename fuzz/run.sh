#!/usr/bin/env bash
# Runs every fuzzer of a -DKELO_FUZZ=ON build for a few seconds on seeds from its demo content.
#   fuzz/run.sh <build-dir> [seconds per target]
# A crash, a sanitizer report, a leak or an input slower than 10 s fails the run.
set -euo pipefail
build="$(cd "$1" && pwd)"
seconds="${2:-5}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
key=$(sed -n 's/^KELO_BUNDLE_KEY:STRING=//p' "$build/CMakeCache.txt")
/usr/bin/python3 "$here/seeds.py" "$build" "$work/seeds" "$key"
pids=()
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name="$(basename "$exe")"
  target="${name#fuzz_}"
  mkdir -p "$work/corpus/$target" "$work/seeds/$target"
  # the corpus folder takes new inputs; the seeds stay as made
  (cd "$work" && "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=0 "$work/corpus/$target" "$work/seeds/$target" >"$work/$name.log" 2>&1) &
  pids+=("$!:$name")
done
failed=0
for entry in "${pids[@]}"; do
  pid="${entry%%:*}"; name="${entry#*:}"
  if wait "$pid"; then
    echo "fuzz: $name: $(grep -Eo 'Done [0-9]+ runs' "$work/$name.log" | tail -1)"
  else
    echo "fuzz: $name FAILED"; tail -40 "$work/$name.log"; failed=1
  fi
done
exit $failed
