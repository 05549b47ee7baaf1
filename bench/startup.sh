#!/bin/sh
# Start-up of the host on the demo (`kelo-host --frames 5 --fps 0`) against lua5.3 running the
# equivalent script (five frames of an update loop printing a line each), interleaved, and the
# peak memory of the demo run. Usage: bench/startup.sh <build folder> [runs]
set -eu
build=${1:?usage: startup.sh <build folder> [runs]}
runs=${2:-40}
host="$build/apps/host/kelo-host"
[ -x "$host" ] || { echo "startup.sh: no kelo-host in $build/apps/host" >&2; exit 1; }
command -v lua5.3 >/dev/null || { echo "startup.sh: lua5.3 not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/frames.lua" <<'LUA'
local frames, fps = 5, 0
local function update(frame) io.write("frame ", frame, "\n") end
for frame = 1, frames do update(frame) end
LUA
now() { date +%s%N; }
: > "$work/host"; : > "$work/lua"
i=0
while [ "$i" -lt "$runs" ]; do
    t=$(now); "$host" --frames 5 --fps 0 >/dev/null 2>&1; echo $(( $(now) - t )) >> "$work/host"
    t=$(now); lua5.3 "$work/frames.lua" >/dev/null 2>&1; echo $(( $(now) - t )) >> "$work/lua"
    i=$((i + 1))
    [ $((i % 10)) -eq 0 ] && echo "startup.sh: $i/$runs runs" >&2
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
h=$(median "$work/host"); l=$(median "$work/lua")
/usr/bin/time -o "$work/peak" -f %M "$host" --frames 5 --fps 0 >/dev/null 2>&1
peak=$(tail -1 "$work/peak")
libs=$(ldd "$host" | wc -l)
# symbol relocations the loader does for the whole run (libraries opened later included)
relocs=$(LD_DEBUG=statistics "$host" --frames 5 --fps 0 2>&1 >/dev/null | sed -n 's/.*final number of relocations: *//p' | head -1)
# Instructions of each whole run (loader included), steady where wall time on a busy machine is not.
hi=0; li=0
if command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file="$work/host.cg" "$host" --frames 5 --fps 0 >/dev/null 2>&1 &&
        hi=$(sed -n 's/^summary: *//p' "$work/host.cg")
    valgrind --tool=callgrind --callgrind-out-file="$work/lua.cg" lua5.3 "$work/frames.lua" >/dev/null 2>&1 &&
        li=$(sed -n 's/^summary: *//p' "$work/lua.cg")
fi
awk -v h="$h" -v l="$l" -v peak="$peak" -v libs="$libs" -v relocs="$relocs" -v hi="$hi" -v li="$li" 'BEGIN {
    printf "kelo-host --frames 5 --fps 0 %.2f ms vs fair reference lua5.3 %.2f ms = %.2fx (goal <= 3.00x) | peak memory of the demo run: %d KiB | %d shared libraries at start, %d symbol relocations in the run | instructions %.1fM vs %.1fM\n",
        h / 1e6, l / 1e6, h / l, peak, libs, relocs, hi / 1e6, li / 1e6 }'
