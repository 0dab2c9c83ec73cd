#!/bin/sh
# Time and peak memory of the program's background refresh over the hostile
# documents, served from 127.0.0.1. Each run gets fresh XDG folders; the tile
# must be written. Runs under a 6 GiB address-space limit.
#
#   bench/hostile/refresh.sh PROGRAM DOCDIR NAME...    (NAME: extensions, links, items)
#
# DOCDIR holds the documents `bench_hostile write DOCDIR` made.
set -eu
program=$1 docs=$2
shift 2
port=$((20000 + $$ % 20000))
/usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$docs" >/dev/null 2>&1 &
server=$!
trap 'kill $server' EXIT
sleep 1
root=$(mktemp -d)
mkdir -p "$root/data/Tolvane" "$root/config/systemd/user" "$root/runtime"
# A start by hand runs the task only when it is registered, as the timer unit
# the program writes would register it.
printf '[Unit]\nX-Tolvane-TaskName=Tolvane.LiveTileUpdate\nX-Tolvane-Conditions=InternetAvailable\n' \
    >"$root/config/systemd/user/tolvane-tile.timer"
chmod 700 "$root/runtime"
json='['
for name in "$@"; do
    [ "$json" = '[' ] || json="$json,"
    json="$json{\"IconUrl\":\"\",\"Title\":\"$name\",\"Url\":\"http://127.0.0.1:$port/$name.xml\"}"
done
printf '%s]' "$json" >"$root/data/Tolvane/feeds.json"
(
    ulimit -v 6291456
    XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config XDG_RUNTIME_DIR=$root/runtime \
        XDG_CACHE_HOME=$root/cache QT_QPA_PLATFORM=offscreen \
        /usr/bin/time -f "$*: %e s, peak %M KiB, exit %x" "$program" --background-task=Tolvane.LiveTileUpdate
) || true
if tile=$(find "$root/data" -name tile.xml | head -n 1) && [ -n "$tile" ]; then
    echo "tile written: $(head -c 300 "$tile")"
else
    echo "no tile written"
fi
[ -n "${KEEP:-}" ] && echo "kept $root" || rm -rf "$root"
