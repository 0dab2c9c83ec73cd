#!/bin/sh
# Installs the build into a temporary prefix and checks the desktop files there
# with the validators that distributions and software centres run.
set -eu
cmake=$1 build=$2 id=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

share=$prefix/share
entry=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
icon=$share/icons/hicolor/scalable/apps/$id.svg
for f in "$entry" "$metainfo" "$icon" "$prefix/bin/tolvane"; do
  [ -f "$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

desktop-file-validate "$entry"
# --no-net: the metadata's addresses are not fetched; warnings fail too.
appstreamcli validate --pedantic --no-net --explain "$metainfo"

# One id for the entry, its icon, its window class and the metadata.
grep -qx "Icon=$id" "$entry" || { echo "Icon is not $id" >&2; exit 1; }
grep -qx "StartupWMClass=$id" "$entry" || { echo "StartupWMClass is not $id" >&2; exit 1; }
grep -qx "Exec=tolvane" "$entry" || { echo "Exec is not tolvane" >&2; exit 1; }
grep -q "<id>$id</id>" "$metainfo" || { echo "metainfo id is not $id" >&2; exit 1; }
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
  || { echo "metainfo does not launch $id.desktop" >&2; exit 1; }
echo "desktop files of $id are valid"
