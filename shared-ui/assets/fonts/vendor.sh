#!/usr/bin/env bash
# Remakes InterVariable.woff2 from Debian's Inter (the upright variable face), which
# scripts/deps installs with the WOFF2 compressor.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp /usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf "$work/InterVariable.ttf"
woff2_compress "$work/InterVariable.ttf" >/dev/null
cp "$work/InterVariable.woff2" "$here/InterVariable.woff2"
