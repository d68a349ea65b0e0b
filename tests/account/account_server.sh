#!/bin/sh
# Starts (start DIR) or stops (stop DIR) the account test server; used as the
# ctest fixture of the account tests. Under scripts/test the server lives in
# the run's own service folder ($SORVEN_TEST_TMP/account-server), so runs
# beside each other, even of one build folder, each have a server of their
# own; DIR is the folder for ctest run by hand. The tests find the folder by
# the same rule (AccountTestSupport.cpp) and the port in its ports.json.
set -eu
action=$1
dir=$2
if [ -n "${SORVEN_TEST_TMP:-}" ]; then dir="$SORVEN_TEST_TMP/account-server"; fi
here=$(cd "$(dirname "$0")" && pwd)
python=${SORVEN_PYTHON3:-python3}
case "$action" in
  start)
    if [ -s "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then kill "$(cat "$dir/pid")" || true; fi
    rm -rf "$dir"
    mkdir -p "$dir"
    "$python" "$here/account_server.py" --dir "$dir" </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    # The server writes ports.json once it listens. Making its certificate
    # can take long on a busy machine: wait while it lives, up to 5 minutes.
    i=0
    while [ ! -s "$dir/ports.json" ]; do
      i=$((i + 1))
      if [ $i -gt 3000 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        echo "account test server did not start:" >&2
        cat "$dir/server.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    echo "account test server in $dir:"
    cat "$dir/ports.json"
    ;;
  stop)
    if [ -s "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
    ;;
esac
