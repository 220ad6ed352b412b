# Sourced by the scripts that run Windows programs: picks the Wine binary and
# a private prefix with the null display driver, and creates that prefix on
# first use (serialised with a lock, so parallel test runs share it safely).
_velkaron_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${VELKARON_WINEPREFIX:-$_velkaron_root/.wine-prefix}"
# Wine's own messages off, except the loader's errors: a program whose DLL is
# missing then names it ("err:module:import_dll Library X.dll ... not found")
# instead of ending silently with exit code 53.
export WINEDEBUG="${WINEDEBUG:--all,err+module}"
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

# The ready marker holds the version of the prefix settings below; a prefix
# made with older settings gets the current ones on its next use. Raise the
# version whenever the settings change.
_velkaron_prefix_version=3

# Settings of the prefix: no display, and no crash dialog and no debugger, so
# a crashing program ends at once (with the exception in its output) instead
# of waiting for someone to answer. The debugger starts "automatically" with
# an empty command, that is not at all; with Auto 0 a program that uses
# windows would first ask in a message box that nobody sees.
_velkaron_prefix_settings='REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"="null"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Auto"="1"
"Debugger"=""
'

_velkaron_prefix_ready() {
  [ "$(cat "$WINEPREFIX/.velkaron-ready" 2>/dev/null)" = "$_velkaron_prefix_version" ]
}

velkaron_wine_prefix() {
  _velkaron_prefix_ready && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if ! _velkaron_prefix_ready; then
      echo "wine: preparing the Wine prefix $WINEPREFIX (once; 10-30 s)" >&2
      _velkaron_prefix_start=$SECONDS
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$VELKARON_WINE" wineboot -i >/dev/null 2>&1 || true
      fi
      # regedit takes the file by a Windows path; relative to the current
      # folder it needs no conversion.
      printf '%s' "$_velkaron_prefix_settings" >"$WINEPREFIX/velkaron-settings.reg"
      (cd "$WINEPREFIX" && "$VELKARON_WINE" regedit /S velkaron-settings.reg >/dev/null 2>&1)
      "$VELKARON_WINESERVER" -w
      echo "$_velkaron_prefix_version" >"$WINEPREFIX/.velkaron-ready"
      echo "wine: prefix ready ($((SECONDS - _velkaron_prefix_start)) s)" >&2
    fi
  ) 9>"$WINEPREFIX.lock"
}
