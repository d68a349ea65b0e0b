#!/usr/bin/env bash
# Runs one command inside the private test services that scripts/test starts
# (Xvfb, PipeWire, Avahi on loopback, the keyring, nginx-rtmp), and stops
# them again; for the benchmarks that need them, e.g.
#   bench/with-services.sh build/bin/AppStartBench --benchmark_repetitions=3
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export SORVEN_TEST_TMP
SORVEN_TEST_TMP=$(mktemp -d /tmp/sorven-services-XXXXXX)
stops=()
cleanup() {
  local i
  for ((i = ${#stops[@]} - 1; i >= 0; i--)); do source "${stops[$i]}" || true; done
  rm -rf "$SORVEN_TEST_TMP"
}
trap cleanup EXIT
for start in "$root"/scripts/services/*.start; do
  [ -e "$start" ] || continue
  source "$start"
  stop="${start%.start}.stop"
  [ -e "$stop" ] && stops+=("$stop")
done
status=0
"$@" || status=$?
exit "$status"
