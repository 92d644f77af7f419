#!/usr/bin/env bash
# Builds the Debian packages zelvora and zelvora-account-service from the release build, checks them with
# lintian (no errors allowed) and leaves them in build/release/packages/.
#   scripts/package.sh            build, package, lintian
#   sudo apt install ./build/release/packages/zelvora_*.deb ./build/release/packages/zelvora-account-service_*.deb
# The hicolor PNG icons are rendered from assets/icons/zelvora.svg, once, and kept in the repository:
#   for s in 16 24 32 48 64 128 256; do rsvg-convert -w $s -h $s assets/icons/zelvora.svg \
#     -o assets/icons/hicolor/${s}x$s/zelvora.png; done
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target zelvora zelvora-headless zelvora-smc zelvora-account-service \
  zelvora_man_pages

out=build/release/packages
rm -f "$out"/*.deb
cpack --config build/release/CPackConfig.cmake -B "$out" -D CPACK_STRIP_FILES=ON
rm -rf "$out/_CPack_Packages"

debs=("$out"/*.deb)
echo "Checking ${debs[*]} with lintian"
lintian --fail-on error "${debs[@]}"
echo "Packages:"
ls -l "${debs[@]}"
