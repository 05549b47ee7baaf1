#!/usr/bin/env bash
# The product end to end: builds the demo's release 1 as the packaged content and release 2
# (examples/demo/v2) as the content server's folder, starts kelo-serve on a free loopback port in
# the background, runs kelo-host against it (--config RootURL=...) on a fresh persistent folder,
# and stops the server when the host ends, on Ctrl-C and on any failure. Both releases' version
# lists are signed with the build folder's demo key (build/demo/keys), which the host is given as
# --content-public-key. Extra arguments go to kelo-host; without --frames or --seconds the run
# is bounded by --seconds 15 (long enough for the update, the restart and release 2's script).
#   KELO_DEMO_PERSISTENT=DIR  keep the downloaded content in DIR between runs (default: a new temporary folder)
#   KELO_DEMO_SERVE_LOG=FILE  where kelo-serve's request log goes (default: printed at the end)
#   KELO_SERVE_ARGS="..."     extra kelo-serve options (e.g. "--rate 2048" to slow the download down)
#   KELO_SKIP_SETUP=1         do not run scripts/setup.sh first
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${KELO_SKIP_SETUP:-}" != 1 ]]; then bash scripts/setup.sh; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j 4 --target kelo-host kelo-serve demo_content demo_content_v2

work=$(mktemp -d "${TMPDIR:-/tmp}/kelo-run.XXXXXX")
persistent=${KELO_DEMO_PERSISTENT:-$work/persistent}
serve_log=${KELO_DEMO_SERVE_LOG:-$work/kelo-serve.log}
server_pid=
cleanup() {
    if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid"
        wait "$server_pid" || true
    fi
    if [[ -z "${KELO_DEMO_SERVE_LOG:-}" ]]; then
        echo "run: what kelo-serve answered:"
        sed 's/^/    /' "$serve_log" 2>/dev/null || true
    else
        echo "run: kelo-serve's request log: $serve_log"
    fi
    [[ -n "${KELO_DEMO_PERSISTENT:-}" && -n "${KELO_DEMO_SERVE_LOG:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT
# Ctrl-C or a stop request ends the script through the EXIT trap, which stops the server.
trap 'exit 130' INT
trap 'exit 143' TERM

# shellcheck disable=SC2086
./build/tools/kelo-serve --folder build/demo/server --login examples/demo/server-login.json --port 0 \
    --log-records "$work/log-records.jsonl" ${KELO_SERVE_ARGS:-} >"$serve_log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 1 100); do
    port=$(sed -n 's|^kelo-serve: listening on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$serve_log")
    [[ -n "$port" ]] && break
    kill -0 "$server_pid" 2>/dev/null || { echo "run: kelo-serve ended at start" >&2; exit 1; }
    sleep 0.1
done
[[ -n "$port" ]] || { echo "run: kelo-serve did not start listening within 10 s" >&2; exit 1; }
echo "run: kelo-serve on port $port serving release 2; the host starts on release 1 in $persistent"

args=("$@")
bounded=
for a in "${args[@]}"; do
    case "$a" in --frames | --frames=* | --seconds | --seconds=* | --help | -h | --screenshot | --screenshot=*) bounded=1 ;; esac
done
[[ -n "$bounded" ]] || args+=(--seconds 15)
set +e
./build/apps/host/kelo-host --persistent "$persistent" \
    --content-public-key "$(cat build/demo/keys/content.pub)" \
    --config "RootURL=http://127.0.0.1:$port/" \
    --config "LogUploadURL=http://127.0.0.1:$port/log" \
    "${args[@]}"
code=$?
set -e
exit $code
