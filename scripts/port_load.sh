#!/usr/bin/env bash
# Measures the loopback Pex port of kvhost runs in real time with a
# closed-loop client (bench/tools/pex_port_load.cpp): not a test, its
# figures are read by people.
#   scripts/port_load.sh [SECONDS]      (default 5 seconds per measurement)
# KVHOST=path takes that kvhost; by default the release build, made as
# scripts/run.sh makes it.
#  - examples/json_api.json as shipped (JSON task 10 ms): JSON pings from one
#    client and from eight, a read by id of the McInstance's task parameter;
#  - examples/pex_device.json: a device read by handle, one client and eight;
#    seven clients reading the device object's Port parameter by id at the
#    object port beside one device reader (that configuration has no JSON
#    application to ping);
#  - 5000 requests back to back on one connection to each, the answers read
#    along the way and only after the last send, another connection asking
#    meanwhile: every request answered.
# A measurement whose answers are refusals (a packet error or a non-zero
# result) fails: its rate would count no served request.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/pex_port.sh
seconds="${1:-5}"
if [[ -z "${KVHOST:-}" ]]; then
    source scripts/deps.sh
    kv_install_deps
    kv_ccache_env
    cmake -S . -B build/release -G Ninja "${KV_LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DKV_WERROR=ON >/dev/null
    cmake --build build/release -j "${KV_JOBS:-3}" --target kvhost >/dev/null
    KVHOST=build/release/bin/kvhost
fi
mkdir -p build/tools
load=build/tools/pex_port_load
g++ -std=c++20 -O2 -Wall -Wextra -Werror -pthread bench/tools/pex_port_load.cpp -o "$load"

out=""
pid=""
port=""
# Starts `kvhost run CONFIG --realtime --pex-port 0` and reads its port.
start() {
    out="$(mktemp)"
    "$KVHOST" run "$1" --realtime --pex-port 0 >"$out" 2>&1 &
    pid=$!
    port="$(kv_pex_port "$out" 300)"
    if [[ -z "$port" ]]; then
        cat "$out"
        echo "port_load: no Pex port line from $1" >&2
        exit 1
    fi
}
# SIGINT; the run must end clean.
finish() {
    kill -INT "$pid"
    wait "$pid" || true
    if ! tail -1 "$out" | grep -qx "kvhost: ok"; then
        tail -20 "$out"
        echo "port_load: the run did not end with kvhost: ok" >&2
        exit 1
    fi
    echo "  bridge trace lines: $(grep -c "Pex connection" "$out" || true)"
    rm -f "$out"
}

ping='json:{"requestType":"ping"}'
echo "== examples/json_api.json"
start examples/json_api.json
"$load" loop "$port" 1 "$seconds" "$ping"
"$load" loop "$port" 8 "$seconds" "$ping"
echo "read by id, the McInstance's 0x03002060:"
"$load" loop "$port" 1 "$seconds" "read:0x05010000:0x03002060:4"
"$load" burst "$port" 5000 along "$ping"
"$load" burst "$port" 5000 late "$ping"
finish

echo "== examples/pex_device.json"
start examples/pex_device.json
device='symbol:851:MAIN.count:4'
by_id='read:0x05020000:0x05FF0040:4'
"$load" loop "$port" 1 "$seconds" "$device"
"$load" loop "$port" 8 "$seconds" "$device"
echo "seven clients reading the device object's Port by id at the object port beside one device reader (eight in all):"
"$load" loop "$port" 7 "$seconds" "$by_id" &
readers=$!
"$load" loop "$port" 1 "$seconds" "$device"
wait "$readers"
"$load" burst "$port" 5000 along "$device" "$by_id"
"$load" burst "$port" 5000 late "$device" "$by_id"
finish
