#!/bin/sh
# Instructions per call of the Lua binding paths and their fair references, counted by callgrind
# (steady where wall time on a shared machine is not). Usage: bench/instructions.sh <build folder>
set -eu
bin="${1:?usage: instructions.sh <build folder>}/bench/lua_binding_bench"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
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
