#!/usr/bin/env bash
# Installs the build into a throw-away prefix and checks what the desktop
# reads from it: the desktop entry and the metainfo pass their validators, the
# executable starts from there, and the icon is in the hicolor theme at every
# size. With --deb it also packs the build with CPack and checks that the
# package names its library dependencies and holds the same files.
# Usage: check_install.sh BUILD_DIR IDENTIFIER VERSION "SIZES" [--deb]
set -euo pipefail
build=$1 id=$2 version=$3 sizes=$4 deb=${5:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/zv-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -f "$entry" ] || fail "no desktop entry at $entry"
[ -f "$metainfo" ] || fail "no metainfo at $metainfo"
desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli refused $metainfo"
grep -qx "StartupWMClass=$id" "$entry" || fail "StartupWMClass is not $id"
grep -qx "Icon=$id" "$entry" || fail "Icon is not $id"

out=$(HOME=$work/home "$prefix/bin/zindle-vellix" --version) || fail "the installed executable did not start"
[[ $out == *"$version"* ]] || fail "--version printed '$out', not $version"

for size in $sizes; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -s "$png" ] || fail "no ${size}px icon"
  python3 - "$png" "$size" <<'PY' || fail "$png is not a ${size}x${size} PNG"
import struct, sys
head = open(sys.argv[1], "rb").read(24)
w, h = struct.unpack(">II", head[16:24])
sys.exit(0 if head[:8] == b"\x89PNG\r\n\x1a\n" and w == h == int(sys.argv[2]) else 1)
PY
done
[ -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"

if [ "$deb" = --deb ]; then
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null
  package=$(ls "$work"/pkg/*.deb)
  info=$(dpkg-deb --info "$package")
  contents=$(dpkg-deb --contents "$package")
  grep -q "Depends: .*libwebkit2gtk-4.1" <<<"$info" || fail "the package does not depend on WebKitGTK: $info"
  # libcurl is opened at its first use, so the package names it itself.
  grep -q "Depends: .*libcurl4" <<<"$info" || fail "the package does not depend on libcurl: $info"
  grep -q "Version: $version" <<<"$info" || fail "the package's version is not $version"
  for f in ./usr/bin/zindle-vellix "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
    "./usr/share/icons/hicolor/scalable/apps/$id.svg"; do
    grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
  done
  for size in $sizes; do
    grep -q " ./usr/share/icons/hicolor/${size}x${size}/apps/$id.png\$" <<<"$contents" || fail "the package lacks the ${size}px icon"
  done
fi
echo "install checks passed"
