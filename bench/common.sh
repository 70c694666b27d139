# Shared by bench/run and bench/drop-breakdown: the Release build in build-bench and the demo
# service on 127.0.0.1. Sourced, not run.

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

build="$ZANDREL_ROOT/build-bench"
bench="$build/bench"

# build_bench [target ...]: configures build-bench and builds the given targets (all without).
build_bench() {
  cmake -S "$ZANDREL_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZANDREL_BUILD_BENCH=ON \
    -DZANDREL_BUILD_DEMO=ON -DZANDREL_BUILD_TESTS=OFF > /dev/null
  local targets=()
  local target
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build "$build" "${targets[@]}" -j"$(nproc)" > /dev/null
}

# start_demo_service <work dir> [option ...]: the demo service with a Basic challenge, as the
# run command starts it, on a free port, with the options given besides (such as
# --requests-per-connection 1). Sets service (its process), url, ca (its CA file), log (what it
# logs, one line per request) and the demo account: user, password, and address, a VPN address
# with a session to drop. The caller stops every service started with stop_demo_service.
services=()
start_demo_service() {
  local dir="$1"
  shift
  ca="$dir/ca.pem"
  log="$dir/service.log"
  "$build/demo/zandrel-demo-service" --port 0 --ca-file "$ca" "$@" > "$log" 2>&1 &
  service=$!
  services+=("$service")
  local _
  for _ in $(seq 300); do
    grep -q '^Listening on ' "$log" && break
    kill -0 "$service" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  url="$(sed -n 's/^Listening on //p' "$log")"
  [ -n "$url" ] || { echo "the demo service did not start" >&2; exit 1; }
  user=demo
  password=demo-password
  address=10.20.0.7
}

stop_demo_service() {
  local each
  for each in "${services[@]}"; do
    kill "$each" 2>/dev/null || true
    wait "$each" 2>/dev/null || true
  done
  services=()
  service=""
}
