# Debian packages the build needs; installed when missing.
# Eigen and GSL serve only as references in benchmarks and accuracy tests.
KV_PACKAGES=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev libeigen3-dev libgsl-dev)

kv_install_deps() {
    local missing=()
    for p in "${KV_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}
