#!/usr/bin/env bash
# kvhost under ThreadSanitizer, its Pex port loaded while the tasks run in
# real time: a port request must never read what a cycle writes. Not part
# of CI (the race detector's build of every module takes long): run it by
# hand after a change to the port, the bridge or the scheduler.
#   scripts/tsan_port.sh [SECONDS]      (default 15 seconds per configuration)
# Builds kvhost and the modules in build/tsan (KV_TSAN_CLANG=1: with clang,
# whose detector sees races GCC's misses; one compiler per folder), then
# runs examples/group_path.json, planar_movers.json, json_axis.json,
# json_api.json and pex_device.json each for SECONDS (their runs
# lengthened to last so long) while bench/tools/pex_port_load keeps the
# port busy from two connections: reads by id of the groups, axes, movers
# and the McInstance, a getInstance of each, pings, a batch of 1024
# getInstance, the device's symbols by handle, also pipelined (its answers
# queue from the thread of the cycles while the bridge reads). Every run must end with
# `kvhost: ok` and no report; reports go to build/tsan/reports.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
source scripts/deps.sh
source scripts/pex_port.sh
kv_install_deps
kv_ccache_env
# -Wmaybe-uninitialized: the instrumented code gives GCC false alarms.
flags="-fsanitize=thread -Wno-maybe-uninitialized"
links="-fsanitize=thread"
compilers=()
if [[ "${KV_TSAN_CLANG:-0}" == 1 ]]; then
    flags="-fsanitize=thread"
    # clang's detector runtime lives in kvhost, which exports it: the
    # modules (linked with no symbol left open) take it from there.
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_STANDARD_LIBRARIES=-Wl,-z,undefs)
fi
cmake -S . -B build/tsan -G Ninja "${KV_LAUNCHER[@]}" "${compilers[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$links" -DCMAKE_SHARED_LINKER_FLAGS="$links" \
    -DKV_WERROR=ON -DKV_SANITIZE=OFF -DKV_BENCH=OFF >/dev/null
cmake --build build/tsan -j "${KV_JOBS:-3}" --target kvhost
mkdir -p build/tools build/tsan/reports
load=build/tools/pex_port_load
g++ -std=c++20 -O2 -Wall -Wextra -Werror -pthread bench/tools/pex_port_load.cpp -o "$load"

# The configuration lengthened to last the measurement, and what to ask of
# each of its objects.
plan() {
    python3 - "$1" "$2" "$3" <<'PY'
import json, sys
src, dst, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
c = json.load(open(src))
c["run"] = {"timeMs": int(seconds * 1000) + 60000}
json.dump(c, open(dst, "w"))
# The JSON application comes with a McInstance.
asks = ['json:{"requestType":"ping"}'] if any(o["class"].startswith("MCInstance") for o in c["objects"]) else []
for o in c["objects"]:
    oid, cls = int(str(o["oid"]), 0), o["class"]
    getter, data = None, None
    if cls == "HostPexDevice":
        port = next((p["value"] for p in o.get("parameters", []) if p.get("name") == "Port"), 0)
        asks.append("read:%#x:0x05FF0040:4" % oid)
        asks += ["symbol:%d:%s:%d" % (port, s["name"], 4) for s in o.get("symbols", [])
                 if s.get("type") in ("DINT", "UDINT")]
        continue
    if cls == "HostPtpAxis":
        getter, data = "QD6.Ptp.getInstance", {"mcToPlcStd": True, "mcToPlcSet": True, "mcToPlcAct": True}
    elif cls.endswith("CM_Group_KCOM"):
        getter, data = "Orv.CM.getInstance", {"mcToPlcStd": True, "mcsSetpoints": True}
    elif cls.endswith("PlanarMover_KCOM"):
        getter, data = "Orv.PlanarMotion.getInstance", {"mcToPlcStd": True, "mcToPlcSet": True, "mcToPlcAct": True}
    elif cls == "HostEncoderAxis":
        getter, data = "QD6.EncoderAxis.getInstance", {"mcToPlcStd": True, "mcToPlcAct": True}
    elif not cls.startswith("MCInstance"):
        continue
    asks.append("read:%#x:0x03002060:4" % oid)
    if getter:
        one = {"requestType": getter, "id": "tsan", "objectId": oid, "data": data}
        asks.append("json:" + json.dumps(one, separators=(",", ":")))
        batch = dst[:-5] + "_batch.json"
        if cls == "HostPtpAxis" and "jsonfile:" + batch not in asks:
            open(batch, "w").write(json.dumps([one] * 1024, separators=(",", ":")))
            asks.append("jsonfile:" + batch)
print("\n".join(asks))
PY
}

failed=0
for name in group_path planar_movers json_axis json_api pex_device; do
    config="build/tsan/$name.json"
    mapfile -t asks < <(plan "examples/$name.json" "$config" "$seconds")
    out="build/tsan/reports/$name.out"
    : >"$out"
    rm -f build/tsan/reports/"$name".[0-9]*
    TSAN_OPTIONS="halt_on_error=0 exitcode=66 log_path=build/tsan/reports/$name" \
        build/tsan/bin/kvhost run "$config" --realtime --pex-port 0 >"$out" 2>&1 &
    pid=$!
    port="$(kv_pex_port "$out" 600)"
    if [[ -z "$port" ]]; then
        echo "$name: no Pex port line"
        kill "$pid" 2>/dev/null || true
        failed=1
        continue
    fi
    # A device's reads also pipelined, 16 deep from four clients: its
    # answers queue from the cycles while the bridge reads the next.
    symbols=()
    for a in "${asks[@]}"; do [[ "$a" == symbol:* ]] && symbols+=("$a"); done
    pipelined=""
    if ((${#symbols[@]})); then
        "$load" pipeline "$port" 4 "$seconds" 16 "${symbols[@]}" | sed "s/^/$name: /" &
        pipelined=$!
    fi
    "$load" loop "$port" 2 "$seconds" "${asks[@]}" | sed "s/^/$name: /" || true
    if [[ -n "$pipelined" ]]; then wait "$pipelined" || true; fi
    kill -INT "$pid"
    status=0
    wait "$pid" || status=$?
    reports=$(cat build/tsan/reports/"$name".[0-9]* 2>/dev/null | grep -c "WARNING: ThreadSanitizer" || true)
    last="$(tail -1 "$out")"
    echo "$name: exit status $status, $reports reports, last line: $last"
    if [[ $status -ne 0 || $reports -ne 0 || "$last" != "kvhost: ok" ]]; then failed=1; fi
done
exit $failed
