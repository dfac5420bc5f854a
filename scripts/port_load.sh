#!/usr/bin/env bash
# Measures the loopback Pex port of kvhost runs in real time with a
# closed-loop client (bench/tools/pex_port_load.cpp): not a test, its
# figures are read by people.
#   scripts/port_load.sh [SECONDS]      (default 5 seconds per measurement)
# KVHOST=path takes that kvhost; by default the release build, made as
# scripts/run.sh makes it. PORT_LOAD_RT=1 (as root) gives the thread of the
# cycles real-time priority (chrt -f 50) once the port is up, as a
# controller runs its cycles, the port's and the bridge's threads staying
# below: the figures then show what the port costs the cycles rather than
# what the machine's other work does.
#  - examples/json_api.json as shipped (JSON task 10 ms): JSON pings from one
#    client and from eight, a read by id of the McInstance's task parameter;
#  - examples/pex_device.json: a device read by handle, one client and eight;
#    seven clients reading the device object's Port parameter by id at the
#    object port beside one device reader (that configuration has no JSON
#    application to ping);
#  - 5000 requests back to back on one connection to each, the answers read
#    along the way and only after the last send, another connection asking
#    meanwhile: every request answered;
#  - a request sent and half-closed (shutdown of the sending side) answered;
#  - a client that sends 20 arrays of 1024 getInstance and closes, again
#    and again, while another client's pings are answered within 0.1 s;
#  - the MET cycles (1 ms) of examples/json_api.json with --cycle-record:
#    idle, then one client and eight pipelining the largest requests the
#    port takes (an array of 1024 getInstance of every group the axis
#    has, and a getInstance whose "id" fills the 1 MiB text), 4 deep each:
#    the share of cycles started more than a cycle late and the worst
#    lateness (the first second left out), every request answered in the
#    order sent.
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
# Starts `kvhost run CONFIG --realtime --pex-port 0 [ARGS]` and reads its port.
start() {
    out="$(mktemp)"
    "$KVHOST" run "$1" --realtime --pex-port 0 "${@:2}" >"$out" 2>&1 &
    pid=$!
    port="$(kv_pex_port "$out" 300)"
    if [[ -z "$port" ]]; then
        cat "$out"
        echo "port_load: no Pex port line from $1" >&2
        exit 1
    fi
    # The main thread runs the cycles; the others began before the port line.
    if [[ "${PORT_LOAD_RT:-0}" == 1 ]]; then chrt -f -p 50 "$pid"; fi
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

echo "== examples/json_api.json: clients that close or half-close"
axis=83951872
batch=build/tools/port_batch.json
large=build/tools/port_large.json
python3 - "$batch" "$large" "$axis" <<'PY'
import json, sys
batch, large, axis = sys.argv[1], sys.argv[2], int(sys.argv[3])
get = {"requestType": "QD6.Ptp.getInstance", "id": "a", "objectId": axis,
       "data": {"mcToPlcStd": True, "mcToPlcSet": True, "mcToPlcAct": True, "mcToPlcLoad": True,
                "mcToPlcModulo": True, "plcToMcStd": True, "uiToMc": True, "mcToUI": True}}
open(batch, "w").write(json.dumps([get] * 1024, separators=(",", ":")))
one = dict(get, data={"mcToPlcStd": True})
text = json.dumps(dict(one, id=""), separators=(",", ":"))
# The longest text the port takes: 1 MiB with the NUL the client sends.
open(large, "w").write(json.dumps(dict(one, id="x" * ((1 << 20) - 1 - len(text))), separators=(",", ":")))
PY
start examples/json_api.json
python3 - "$port" <<'PY'
import socket, struct, sys
text = b'{"requestType":"ping"}\0'
payload = struct.pack("<IIII", 0xF070, 0x05030000, 1 << 20, len(text)) + text
header = bytes([127, 0, 0, 1, 1, 1]) + struct.pack("<H", 300) + bytes(6) + struct.pack("<HHHIII", 0, 9, 4, len(payload), 0, 7)
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(header + payload)
s.shutdown(socket.SHUT_WR)
s.settimeout(5)
got = b""
try:
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        got += chunk
except OSError:
    pass
ok = len(got) >= 40 and struct.unpack_from("<I", got, 32)[0] == 0
print("half-closed after a ping: %s (%d bytes, then %s)" % ("answered" if ok else "NOT answered", len(got),
      "closed" if ok else "-"))
sys.exit(0 if ok else 1)
PY
"$load" churn "$port" "$seconds" 20 "jsonfile:$batch"
finish

# The MET cycles of one run: the share more than a cycle late, the worst;
# appended to $figures for the medians.
figures="$(mktemp)"
cycles() {
    local what=$1 record
    shift
    record="$(mktemp --suffix=.csv)"
    start examples/json_api.json --cycle-record "$record"
    if [[ $# -gt 0 ]]; then "$load" pipeline "$port" "$@"; else sleep "$seconds"; fi
    finish
    python3 - "$record" "$what" "$figures" <<'PY'
import csv, sys
rows = [r for r in csv.DictReader(open(sys.argv[1])) if r["task"] == "0x03010010" and float(r["time_s"]) >= 1.0]
late = [int(r["late_ns"]) for r in rows]
over = sum(1 for v in late if v > 1000000)
share, worst = 100.0 * over / max(1, len(late)), max(late, default=0) / 1e6
print("%s: MET cycles %d, more than 1 ms late %d (%.2f %%), worst %.2f ms" % (sys.argv[2], len(late), over, share, worst))
open(sys.argv[3], "a").write("%s\t%f\t%f\n" % (sys.argv[2], share, worst))
PY
    rm -f "$record"
}
# A shared machine preempts a cycle now and then: the runs alternate and
# the medians of their figures are compared.
rounds="${PORT_LOAD_ROUNDS:-3}"
echo "== examples/json_api.json: MET cycles under the largest requests ($rounds rounds)"
for _ in $(seq "$rounds"); do
    cycles "idle"
    cycles "1 client" 1 "$seconds" 4 "jsonfile:$batch" "jsonfile:$large"
    cycles "8 clients" 8 "$seconds" 4 "jsonfile:$batch" "jsonfile:$large"
done
python3 - "$figures" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    what, share, worst = line.rstrip("\n").split("\t")
    runs.setdefault(what, []).append((float(share), float(worst)))
idle = runs.get("idle", [(0.0, 0.0)])
i_share, i_worst = statistics.median(s for s, _ in idle), statistics.median(w for _, w in idle)
for what, figures in runs.items():
    share, worst = statistics.median(s for s, _ in figures), statistics.median(w for _, w in figures)
    print("median of %d, %s: %.2f %% more than 1 ms late, worst %.2f ms (idle: %.2f %%, %.2f ms)" %
          (len(figures), what, share, worst, i_share, i_worst))
PY
rm -f "$figures"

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
