# Debian packages the build needs; installed when missing.
# Eigen, GSL and FCL serve only as references in benchmarks and accuracy tests.
# lld links the programs (CMakeLists.txt, KV_LINKER).
# clang and its sanitizer runtimes: the JSON mailbox's race test runs under
# clang's ThreadSanitizer too, and scripts/fuzz.sh builds with libFuzzer.
KV_PACKAGES=(g++ cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev libeigen3-dev libgsl-dev libfcl-dev
             clang libclang-rt-14-dev lld)
KV_FUZZ_PACKAGES=()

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

# The compiler cache, shared by every checkout on this machine: paths below
# the checkout are hashed relative to it, so a clone, a worktree or a later
# run finds what another compiled. Sets KV_LAUNCHER to the CMake arguments.
kv_ccache_env() {
    KV_LAUNCHER=()
    if command -v ccache >/dev/null; then
        export CCACHE_BASEDIR="$PWD"
        export CCACHE_NOHASHDIR=true
        # The test programs' precompiled headers: ccache hashes the header
        # itself and leaves the compiler's own macros and dates out.
        export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
        export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
        # The include list from the compiler's own dependency file (every
        # build here writes one) rather than from a second preprocessor run:
        # a miss, as every unit of a cold build is, costs the compile alone.
        export CCACHE_DEPEND="${CCACHE_DEPEND:-true}"
        KV_LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
}
