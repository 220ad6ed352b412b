#!/usr/bin/env bash
# The panel's page in Debian's Chromium, headless, driven by puppeteer-core:
# installs the pinned packages (package-lock.json) from the npm registry into
# the build folder when they are missing or the lock file changed, starts
# the panel under Wine and runs browser_test.mjs against it. The screenshot
# of the page running goes to WORK/panel.png, and also to
# $VELKARON_PANEL_SCREENSHOT when that is set (docs/panel.png is made so).
# Usage: run.sh WORK_DIR PANEL_EXE SOURCE_DIR
set -euo pipefail
work=$1 exe=$2 root=$3
here="$root/tests/panel/browser"
for tool in node npm chromium; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is missing (bash scripts/bootstrap.sh installs it)"; exit 1; }
done
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)' ||
  { echo "FAIL: puppeteer-core 24 needs Node.js 18 or later, this is $(node --version)"; exit 1; }
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here"/*.mjs "$work/"
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.installed-lock.json"; then
  echo "browser test: installing puppeteer-core from the npm registry into $work"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.installed-lock.json"
fi
. "$root/scripts/wine-env.sh"
velkaron_wine_prefix
shot="$work/panel.png"
rm -f "$shot"
# The page as the package has it, in panel-web beside the program.
node "$work/browser_test.mjs" --wine "$VELKARON_WINE" --exe "$exe" --shot "$shot"
if [ -n "${VELKARON_PANEL_SCREENSHOT:-}" ]; then
  cp "$shot" "$VELKARON_PANEL_SCREENSHOT"
  echo "browser test: screenshot copied to $VELKARON_PANEL_SCREENSHOT"
fi
