#!/usr/bin/env bash
# Starts the viewer BINARY on FILE and returns once its window shows the
# picture's title (the load is done and the frame painted), then ends it.
# Run by bench/startup.sh under a virtual X server.
# Usage: bench/first_title.sh BINARY FILE
bin=$1
file=$2
"$bin" "$file" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 2000); do
  if xdotool search --all --pid "$pid" --name '^LUMIVU - ' >/dev/null 2>&1; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || exit 1
  sleep 0.005
done
kill "$pid"
exit 1
