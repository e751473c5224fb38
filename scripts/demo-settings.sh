#!/usr/bin/env bash
# Writes the demo client's build settings: a copy of a build's Info.json
# (the build folder's, or an installed one) pointed at the demo office
# service, edited as JSON (jq), whatever the file's layout.
#
#   scripts/demo-settings.sh <Info.json> <out.json> <url> <pin> <root.pem> [<screenshot folder>]
#
# QBKServerURL and QBKPinnedSPKISHA256 take the service's address and key
# pin; QBKServerTrustAnchorFile names its root certificate and, when given,
# QBKDemoScreenshotFolder the folder for the pictures; every other key stays
# as it is. A file that is not a JSON object, or lacks one of the two keys it
# must change, is refused: a message, status 1, and nothing written.
set -euo pipefail
if [ $# -lt 5 ] || [ $# -gt 6 ]; then
  echo "usage: demo-settings.sh <Info.json> <out.json> <url> <pin> <root.pem> [<screenshot folder>]" >&2
  exit 2
fi
in="$1" out="$2" url="$3" pin="$4" root="$5" shots="${6:-}"
if [ ! -r "$in" ]; then
  echo "demo-settings.sh: cannot read $in" >&2
  exit 1
fi
tmp="$(mktemp "$out.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
if ! error="$(jq --arg url "$url" --arg pin "$pin" --arg root "$root" --arg shots "$shots" '
    if type != "object" then error("not a JSON object") else . end
    | reduce ("QBKServerURL", "QBKPinnedSPKISHA256") as $key (.;
        if has($key) then . else error("no key \($key)") end)
    | .QBKServerURL = $url
    | .QBKPinnedSPKISHA256 = $pin
    | .QBKServerTrustAnchorFile = $root
    | if $shots == "" then . else .QBKDemoScreenshotFolder = $shots end' "$in" 2>&1 >"$tmp")"; then
  echo "demo-settings.sh: cannot edit $in: ${error//$'\n'/ }" >&2
  exit 1
fi
mv "$tmp" "$out"
