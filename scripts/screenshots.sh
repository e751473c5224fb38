#!/usr/bin/env bash
# Remakes the pictures that the AppStream metadata shows
# (packaging/screenshots) from the current build: runs the demo without a
# display (scripts/demo.sh, which builds what it needs) and keeps its last
# pictures of the main window and the tray panel, taken once the demo
# office's four signals are in. Run it before a release, look at the
# pictures, and commit them with the metadata, whose sizes it updates
# (CI's scripts/check-package.sh compares them with the files).
#
#   bash scripts/screenshots.sh [--duration <seconds>]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=45
case "${1:-}" in
  --duration) seconds="${2:?--duration needs a number of seconds}" ;;
  "") ;;
  *) echo "usage: screenshots.sh [--duration <seconds>]" >&2; exit 2 ;;
esac
metainfo=packaging/com.quillbrook.desktop.metainfo.xml.in
run=build/screenshots
# Which demo picture becomes which screenshot.
pictures=("window member-computer.png" "panel tray-panel.png")

env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/demo.sh --duration "$seconds" --out "$run"
shots="$run/screenshots"
if ! jq -e '.paired and .activeSignals == 4' "$shots/state.json" >/dev/null; then
  echo "screenshots.sh: the last pictures do not show the paired demo office with its four signals:" >&2
  cat "$shots/state.json" >&2
  exit 1
fi
last="$(find "$shots" -name 'window-*.png' | sort | tail -n1 | sed 's/.*window-\([0-9]*\)\.png$/\1/')"

. "$(dirname "${BASH_SOURCE[0]}")/png-size.sh"
for picture in "${pictures[@]}"; do
  read -r kind name <<<"$picture"
  from="$shots/$kind-$last.png"
  if [ ! -f "$from" ]; then
    echo "screenshots.sh: the demo made no $kind-$last.png" >&2
    exit 1
  fi
  if ! grep -q "<image type=\"source\" width=\"[0-9]*\" height=\"[0-9]*\">.*/$name</image>" "$metainfo"; then
    echo "screenshots.sh: $metainfo shows no $name" >&2
    exit 1
  fi
  read -r width height < <(png_size "$from")
  cp "$from" "packaging/screenshots/$name"
  sed -i "s|<image type=\"source\" width=\"[0-9]*\" height=\"[0-9]*\">\(.*\)/$name</image>|<image type=\"source\" width=\"$width\" height=\"$height\">\1/$name</image>|" "$metainfo"
  echo "packaging/screenshots/$name: ${width}x$height, from $from"
done
