# Sourced by the scripts that run Windows programs: picks the Wine binary and
# a private prefix with the null display driver, and creates that prefix on
# first use (serialised with a lock, so parallel test runs share it safely).
_velkaron_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${VELKARON_WINEPREFIX:-$_velkaron_root/.wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY

if [ -x /usr/lib/wine/wine64 ]; then
  VELKARON_WINE=/usr/lib/wine/wine64
  VELKARON_WINESERVER=/usr/lib/wine/wineserver
elif command -v wine64 >/dev/null 2>&1; then
  VELKARON_WINE=wine64
  VELKARON_WINESERVER=wineserver
else
  VELKARON_WINE=wine
  VELKARON_WINESERVER=wineserver
fi

velkaron_wine_prefix() {
  [ -f "$WINEPREFIX/.velkaron-ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.velkaron-ready" ]; then
      "$VELKARON_WINE" wineboot -i >/dev/null 2>&1 || true
      "$VELKARON_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      "$VELKARON_WINESERVER" -w
      touch "$WINEPREFIX/.velkaron-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}
