#!/usr/bin/env bash
# Checks the client's Debian package:
#   scripts/check-package.sh quillbrook_<version>_<arch>.deb
# It must hold the program, its resources, the desktop entry, the icons, the
# AppStream metadata and its documents, and every file the manual page
# names; the desktop entry and the metadata must validate, each release of
# the metadata must have its description, and its screenshots
# (packaging/screenshots) must be the size it says; its build settings must
# leave updates to the package manager; its dependencies must name what the
# program loads; and lintian must find no error (warnings and notes are
# printed).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
deb="${1:?usage: check-package.sh <package.deb>}"
id=com.quillbrook.desktop
failed=0
fail() {
  echo "check-package.sh: $*" >&2
  failed=1
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"

# The files, as dpkg-deb lists them.
dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/contents"
required=(
  ./usr/bin/quillbrook
  ./usr/share/quillbrook/Info.json
  ./usr/share/applications/$id.desktop
  ./usr/share/metainfo/$id.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/$id.svg
  ./usr/share/man/man1/quillbrook.1.gz
  ./usr/share/doc/quillbrook/copyright
  ./usr/share/doc/quillbrook/changelog.gz
)
for sound in chime bell blip pulse; do
  required+=("./usr/share/quillbrook/sounds/$sound.wav")
done
for size in 16 22 24 32 48 64 128 256; do
  required+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
# The update-signing anchor, when the build settings name one.
info="$work/root/usr/share/quillbrook/Info.json"
anchor="$(sed -n 's/.*"QBKUpdateSigningAnchor" *: *"\([^"]*\)".*/\1/p' "$info")"
if [ -n "$anchor" ]; then
  required+=("./usr/share/quillbrook/$anchor")
fi
for path in "${required[@]}"; do
  grep -qxF -- "$path" "$work/contents" || fail "missing $path"
done
grep -q '"QBKUpdatesManagedBySystem" *: *"true"' "$info" || fail "Info.json does not leave updates to the package manager"

# Every installed path the manual page names (its ".I /..." lines) is in
# the package: a file, or a folder.
named=0
while read -r path; do
  named=$((named + 1))
  grep -qxF -e ".$path" -e ".$path/" "$work/contents" || fail "the manual page names $path, which the package does not hold"
done < <(gzip -dc "$work/root/usr/share/man/man1/quillbrook.1.gz" | sed -n 's/^\.I \(\/[^ ]*\)$/\1/p')
[ "$named" -gt 0 ] || fail "the manual page names no installed path"

# Each release of the metadata says what it brought.
metainfo="$work/root/usr/share/metainfo/$id.metainfo.xml"
awk '/<release[ >]/ { releases++; open = ($0 !~ /\/>/) ; described[releases] = 0 }
     open && /<description>/ { described[releases] = 1 }
     /<\/release>/ { open = 0 }
     END { bare = 0; for (i = 1; i <= releases; i++) if (!described[i]) bare++;
           if (releases == 0 || bare > 0) { printf "%d of %d releases have no description\n", bare, releases; exit 1 } }' \
  "$metainfo" || fail "AppStream releases without a description"

# The screenshots the metadata names, at the size it gives them.
. "$(dirname "${BASH_SOURCE[0]}")/png-size.sh"
shown=0
while read -r width height name; do
  shown=$((shown + 1))
  picture="$source_dir/packaging/screenshots/$name"
  if [ ! -f "$picture" ]; then
    fail "the metadata shows $name, which packaging/screenshots lacks"
  elif [ "$(png_size "$picture")" != "$width $height" ]; then
    fail "packaging/screenshots/$name is $(png_size "$picture" | tr ' ' x), the metadata says ${width}x$height"
  fi
done < <(sed -n 's/.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*\/\([^/<]*\.png\)<\/image>.*/\1 \2 \3/p' "$metainfo")
[ "$shown" -gt 0 ] || fail "the metadata shows no screenshot"

# Dependencies: computed from the libraries, plus what is loaded at run time.
depends="$(dpkg-deb -f "$deb" Depends)"
for package in libqt6widgets6 libqt6network6 libqt6dbus6 libqt6svg6 libqt6keychain1 libssl3 libicu libsecret-1-0; do
  grep -q "\b$package" <<<"$depends" || fail "Depends lacks $package: $depends"
done
recommends="$(dpkg-deb -f "$deb" Recommends)"
for package in gnome-keyring qt6-wayland; do
  grep -q "\b$package" <<<"$recommends" || fail "Recommends lacks $package: $recommends"
done

desktop-file-validate "$work/root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
lintian --fail-on error --display-info --pedantic "$deb" || fail "lintian found errors"

if [ "$failed" != 0 ]; then
  exit 1
fi
echo "check-package.sh: $deb is complete and valid"
