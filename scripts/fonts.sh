#!/usr/bin/env bash
# Builds the bundled "kuaile" font, assets/fonts/ZCOOLKuaiLe-Regular.ttf (ZCOOL KuaiLe, SIL Open Font
# License, assets/fonts/OFL.txt), from the WOFF subsets of the npm package @fontsource/zcool-kuaile: the
# package is fetched with npm (pinned version, checked digest) into .cache/npm and its subsets are joined
# into one TrueType file with Debian's fonttools. Does nothing when the font is already there.
# scripts/deps.sh runs it after installing the packages it needs (npm, python3-fonttools).
set -euo pipefail
cd "$(dirname "$0")/.."

package="@fontsource/zcool-kuaile"
version="5.3.0"
tarball_sha256="1e708b9f87a9e933e11c9137b4aa891c3e3105beee047ddfe75d23466c887dc1"
output="assets/fonts/ZCOOLKuaiLe-Regular.ttf"

if [ -s "$output" ] && [ "$output" -nt scripts/fonts/merge-subsets.py ] && [ "$output" -nt "$0" ]; then
  exit 0
fi

cache=".cache/npm"
tarball="$cache/fontsource-zcool-kuaile-$version.tgz"
mkdir -p "$cache"
if ! echo "$tarball_sha256  $tarball" | sha256sum --check --status 2>/dev/null; then
  rm -f "$tarball"
  (cd "$cache" && npm pack --silent "$package@$version" >/dev/null)
  if ! echo "$tarball_sha256  $tarball" | sha256sum --check --status; then
    echo "fonts.sh: $package@$version does not have the expected digest; not using it" >&2
    rm -f "$tarball"
    exit 1
  fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work" package/files
files="$work/package/files"
# The Simplified Chinese subset is the largest; it is the base, the numbered and Latin subsets add to it.
base="$files/zcool-kuaile-chinese-simplified-400-normal.woff"
mapfile -t others < <(find "$files" -name 'zcool-kuaile-*-400-normal.woff' ! -name "$(basename "$base")" | sort -V)
/usr/bin/python3 scripts/fonts/merge-subsets.py "$work/font.ttf" "$base" "${others[@]}"
mv "$work/font.ttf" "$output"
