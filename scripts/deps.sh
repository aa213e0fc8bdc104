# Installs Debian packages that are missing; sourced by run.sh, test.sh, scripts/package.sh and
# bench/run.
# Usage: install_packages pkg...
install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# What building the program needs; the Qt SQL drivers are the archive's SQLite and PostgreSQL,
# whose client libraries' headers serve the archive's bulk writes; libcrypto its SHA-256.
BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev qt6-serialport-dev libxlsxwriter-dev
    libgl-dev qt6-qpa-plugins librsvg2-bin cmark libqt6sql6-sqlite libqt6sql6-psql
    libsqlite3-dev libpq-dev libssl-dev)

# Configures $1 (extra CMake arguments follow).
configure_tree() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# Configures and builds everything into $1 (extra CMake arguments follow).
build_tree() {
    configure_tree "$@"
    cmake --build "$1" -j"$(nproc)"
}
