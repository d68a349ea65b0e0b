#!/bin/sh
# Starts (start DIR) or stops (stop DIR) the account test server; used as the
# ctest fixture of the account tests.
set -eu
action=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
python=${SORVEN_PYTHON3:-python3}
case "$action" in
  start)
    if [ -s "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then kill "$(cat "$dir/pid")" || true; fi
    rm -rf "$dir"
    mkdir -p "$dir"
    "$python" "$here/account_server.py" --dir "$dir" </dev/null >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    i=0
    while [ ! -s "$dir/ports.json" ]; do
      i=$((i + 1))
      if [ $i -gt 300 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        echo "account test server did not start:" >&2
        cat "$dir/server.log" >&2
        exit 1
      fi
      sleep 0.1
    done
    cat "$dir/ports.json"
    ;;
  stop)
    if [ -s "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
    ;;
esac
