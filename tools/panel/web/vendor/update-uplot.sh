#!/usr/bin/env bash
# Fetches the pinned uPlot from the npm registry, checks the package against
# the integrity recorded in README.md and copies its files into uplot/.
# --check: compares the files here with the package's and changes nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
version=1.6.32
integrity='sha512-KIMVnG68zvu5XXUbC4LQEPnhwOxBuLyW1AHtpm6IKTXImkbLgkMy+jabjLgSLMasNuGGzQm/ep3tOkyTxpiQIw=='
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm pack --silent "uplot@$version" >/dev/null)
got="sha512-$(node -e 'const c = require("crypto"), fs = require("fs");
  process.stdout.write(c.createHash("sha512").update(fs.readFileSync(process.argv[1])).digest("base64"))' \
  "$tmp/uplot-$version.tgz")"
if [ "$got" != "$integrity" ]; then
  echo "update-uplot: the package's integrity is $got, not the recorded one" >&2
  exit 2
fi
tar -xzf "$tmp/uplot-$version.tgz" -C "$tmp"
files=(dist/uPlot.esm.js dist/uPlot.min.css LICENSE)
for f in "${files[@]}"; do
  if [ "${1:-}" = --check ]; then
    cmp "$tmp/package/$f" "$here/uplot/$(basename "$f")" ||
      { echo "update-uplot: uplot/$(basename "$f") differs from the package" >&2; exit 1; }
  else
    cp "$tmp/package/$f" "$here/uplot/"
  fi
done
echo "update-uplot: uplot/ holds uplot $version as the registry serves it"
