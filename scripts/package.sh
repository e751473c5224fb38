#!/usr/bin/env bash
# Builds the client's Debian package and checks it:
#   scripts/package.sh [preset]
# Installs what is missing, builds the preset ("package" by default, in
# build-package/: what the package ships, and the loopback office service
# that scripts/demo.sh --installed runs the installed client against; no
# tests, benchmarks or developer tools), makes the package with CPack in
# that build folder and checks it with scripts/check-package.sh. The build is
# configured for the prefix the package installs to, /usr (the manual page
# names its paths). A folder that is already built (CI passes "ci", whose
# build has just been tested) is only brought up to date. Then, as root or
# with sudo:
#   apt install ./build-package/quillbrook_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-package}"

bash scripts/install-deps.sh
configured="$(cmake --preset "$preset" -DCMAKE_INSTALL_PREFIX=/usr)"
echo "$configured"
build="$(sed -n 's/^-- Build files have been written to: //p' <<<"$configured" | tail -n1)"
if [ -z "$build" ]; then
  echo "package.sh: cannot tell the build folder of preset $preset" >&2
  exit 1
fi
cmake --build --preset "$preset" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

made="$(cd "$build" && cpack -G DEB)"
echo "$made"
deb="$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$made" | tail -n1)"
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "package.sh: CPack made no package" >&2
  exit 1
fi
bash scripts/check-package.sh "$deb"
echo "package.sh: $deb"
