#!/usr/bin/env bash
# Installs the build into a scratch prefix, moves the tree elsewhere and checks what a desktop
# and the updater look for: both programs, the desktop entry naming the icon, the build number,
# the manifest of the tree.
#   install-tree.sh <build dir> <app id> <build number>
set -euo pipefail
build=$1 id=$2 number=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
mv "$tmp/prefix" "$tmp/moved"
root=$tmp/moved
fail() { echo "install-tree: $*" >&2; exit 1; }
for f in bin/pellmont bin/pellmont-nettop; do [ -x "$root/$f" ] || fail "$f missing or not executable"; done
entry=$root/share/applications/$id.desktop
[ -f "$entry" ] || fail "desktop entry $id.desktop missing"
grep -qx "Icon=$id" "$entry" || fail "desktop entry does not name the icon $id"
grep -qx "Exec=pellmont" "$entry" || fail "desktop entry does not start pellmont"
[ -s "$root/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "icon $id.svg missing"
[ "$(cat "$root/share/pellmont/build")" = "$number" ] || fail "share/pellmont/build does not hold $number"
# The manifest lists exactly what the install put in the tree (folders end in "/"), itself
# included, with the same paths when the install is staged under DESTDIR.
listed() { find "$1" -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P\n' | LC_ALL=C sort; }
manifest=share/pellmont/manifest
[ "$(listed "$root")" = "$(LC_ALL=C sort "$root/$manifest")" ] ||
  fail "$manifest does not list exactly what the tree holds"
DESTDIR=$tmp/stage cmake --install "$build" --prefix /opt/pellmont >/dev/null
cmp -s "$tmp/stage/opt/pellmont/$manifest" "$root/$manifest" || fail "a DESTDIR install lists other paths"
# The helper runs from the moved tree and prints its header line.
"$root/bin/pellmont-nettop" -L 1 -x -J bytes_in,bytes_out | head -n 1 | grep -qx ',bytes_in,bytes_out,socket,' \
  || fail "the installed helper does not run"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
