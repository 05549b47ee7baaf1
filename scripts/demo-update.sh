#!/usr/bin/env bash
# The update demo: builds the demo's release 1 as the packaged content and release 2 as the
# content server's folder, starts kelo-serve on a free loopback port in the background, runs
# kelo-host against it (--config RootURL=...) on a fresh persistent folder, and stops the server
# when the host ends. Both releases' version lists are signed with the build folder's demo key
# (build/demo/keys), which the host is given as --content-public-key. Extra arguments go to kelo-host (default: --seconds 20).
#   KELO_DEMO_PERSISTENT=DIR  keep the downloaded content in DIR between runs (default: a new temporary folder)
#   KELO_DEMO_SERVE_LOG=FILE  where kelo-serve's request log goes (default: printed at the end)
#   KELO_SKIP_SETUP=1         do not run scripts/setup.sh first
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${KELO_SKIP_SETUP:-}" != 1 ]]; then bash scripts/setup.sh; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j 4 --target kelo-host kelo-serve demo_content demo_content_v2

work=$(mktemp -d "${TMPDIR:-/tmp}/kelo-demo-update.XXXXXX")
persistent=${KELO_DEMO_PERSISTENT:-$work/persistent}
serve_log=${KELO_DEMO_SERVE_LOG:-$work/kelo-serve.log}
server_pid=
cleanup() {
    if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid"
        wait "$server_pid" || true
    fi
    if [[ -z "${KELO_DEMO_SERVE_LOG:-}" ]]; then
        echo "demo-update: what kelo-serve answered:"
        sed 's/^/    /' "$serve_log"
    else
        echo "demo-update: kelo-serve's request log: $serve_log"
    fi
    [[ -n "${KELO_DEMO_PERSISTENT:-}" && -n "${KELO_DEMO_SERVE_LOG:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT

./build/tools/kelo-serve --folder build/demo/server --login examples/demo/server-login.json --port 0 \
    --log-records "$work/log-records.jsonl" >"$serve_log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 1 100); do
    port=$(sed -n 's|^kelo-serve: listening on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$serve_log")
    [[ -n "$port" ]] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$serve_log" >&2; exit 1; }
    sleep 0.1
done
[[ -n "$port" ]] || { echo "demo-update: kelo-serve did not start" >&2; cat "$serve_log" >&2; exit 1; }
echo "demo-update: kelo-serve on port $port serving release 2; the host starts on release 1 in $persistent"

args=("$@")
[[ ${#args[@]} -gt 0 ]] || args=(--seconds 20)
set +e
./build/apps/host/kelo-host --persistent "$persistent" \
    --content-public-key "$(cat build/demo/keys/content.pub)" \
    --config "RootURL=http://127.0.0.1:$port/" \
    --config "LogUploadURL=http://127.0.0.1:$port/log" \
    "${args[@]}"
code=$?
set -e
exit $code
