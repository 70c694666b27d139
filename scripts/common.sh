# Shared by the README's commands: install what is missing, configure, build.
# Sourced, not run.

ZANDREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the build and the tests need.
ZANDREL_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libgtest-dev libcpp-httplib-dev
  xvfb xauth libxcb1-dev libsm-dev
)

# What scripts/test needs besides: Unicode's character database, against which the log's table
# of invisible characters is checked, and python3 for scripts/check-layers.
ZANDREL_TEST_PACKAGES=(
  unicode-data python3
)

# What scripts/check-darwin-build needs besides: clang with libc++ for the Apple targets, Ninja,
# the icon's tools, and zlib's headers, which a Mac's SDK has (Debian's other headers stand in
# for Homebrew's formulae).
ZANDREL_DARWIN_PACKAGES=(
  "${ZANDREL_PACKAGES[@]}" clang-14 llvm-14 libc++-14-dev libc++abi-14-dev ninja-build
  icnsutils librsvg2-bin zlib1g-dev python3
)

# What bench/run needs besides: the measuring tools, the JSON library it compares with and
# python3 to read the tools' JSON into the table. (The drop's floor is libcurl in the same
# process, so the curl program is not needed.)
ZANDREL_BENCH_PACKAGES=(
  hyperfine time libbenchmark-dev nlohmann-json3-dev python3
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the given Debian packages that are not installed yet, and only those.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing ${missing[*]} ..."
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# configure_and_build <build dir> [extra cmake arguments...]
configure_and_build() {
  local dir="$1"
  shift
  cmake -S "$ZANDREL_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j"$(nproc)"
}
