#!/bin/sh
# Instructions per operation of the measured paths and their fair references, counted by callgrind
# (steady where wall time on a shared machine is not).
# Usage: bench/instructions.sh <build folder> [lua|bundles|paths]   (all three by default)
set -eu
build="${1:?usage: instructions.sh <build folder> [lua|bundles|paths]}"
what="${2:-all}"
out=$(mktemp)
trap 'rm -f "$out" "$out".*' EXIT

lua() {
    bin="$build/bench/lua_binding_bench"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*Fixed_*' "$bin" --fixed=20 >/dev/null 2>&1
    callgrind_annotate --inclusive=yes "$out" 2>/dev/null | awk '
        /Fixed_[A-Za-z_]+\(int\)/ && !seen[$0]++ {
            gsub(",", "", $1); match($0, /Fixed_[A-Za-z_]+/); name = substr($0, RSTART + 6, RLENGTH - 6)
            if (!(name in ir)) ir[name] = $1
        }
        END {
            n = 20 * 1000
            split("MethodCall_Bound MethodCall_HandWritten PropertyRead_Bound PropertyRead_HandWritten HostToLua_Invoke HostToLua_HandWritten HostToLua_CallValues HostToLua_HandWrittenValues", order, " ")
            line = ""
            for (i = 1; i <= 8; i += 2) {
                m = ir[order[i]] / n; r = ir[order[i + 1]] / n
                line = line sprintf("%s%s %.0f vs %s %.0f instructions per call = %.2fx", line == "" ? "" : " | ", order[i], m, order[i + 1], r, m / r)
            }
            print line
        }'
}

# Every instruction of the process (all threads) for `rounds` rounds of one kind.
total() {
    valgrind --tool=callgrind --callgrind-out-file="$out.$3.$2" "$1" --fixed="$2" "$3" >/dev/null 2>"$out.log" ||
        { cat "$out.log" >&2; exit 1; }
    sed -n 's/^summary: *//p' "$out.$3.$2"
}
# Instructions of one round of `kind`: (total for n rounds - total for none) / n.
per_round() {
    n=$2
    a=$(total "$1" 0 "$3"); b=$(total "$1" "$n" "$3")
    echo $(( (b - a) / n ))
}

bundles() {
    bin="$build/bench/bundle_load_bench"
    s=$(per_round "$bin" 20 sync); rs=$(per_round "$bin" 20 raw-sync)
    a=$(per_round "$bin" 20 async); ra=$(per_round "$bin" 20 raw-async)
    awk -v s="$s" -v rs="$rs" -v a="$a" -v ra="$ra" 'BEGIN {
        printf "OpenLoadAllSync %d vs ReferenceLibzipSync %d instructions per round = %.2fx | OpenLoadAllAsync %d vs ReferenceLibzipAsync %d instructions per round = %.2fx (goal <= 1.20x)\n",
            s, rs, s / rs, a, ra, a / ra }'
}

paths() {
    bin="$build/bench/resource_paths_bench"
    count=$("$bin" --fixed=0 map)
    count=${count%% *}
    m=$(per_round "$bin" 20 map); r=$(per_round "$bin" 20 reference)
    awk -v m="$m" -v r="$r" -v c="$count" 'BEGIN {
        printf "NormalizeAndMap %.0f vs ReferenceLowerAndLookup %.0f instructions per path = %.2fx (goal <= 1.50x)\n", m / c, r / c, m / r }'
}

case "$what" in
    lua) lua ;;
    bundles) bundles ;;
    paths) paths ;;
    all) lua; bundles; paths ;;
    *) echo "instructions.sh: unknown set '$what' (lua, bundles or paths)" >&2; exit 2 ;;
esac
