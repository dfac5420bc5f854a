# The port a `kvhost run ... --realtime --pex-port 0` prints, read from its
# output file: waits up to TENTHS tenths of a second, prints the port or
# nothing. Sourced by the port scripts.
#   port=$(kv_pex_port OUTPUT_FILE TENTHS)
kv_pex_port() {
    local out=$1 tenths=$2 port=""
    for _ in $(seq "$tenths"); do
        port="$(sed -n 's/^kvhost: Pex on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out")"
        [[ -n "$port" ]] && break
        sleep 0.1
    done
    echo "$port"
}
