# The tools' printed lines, for the check scripts that source this file
# (each defines fail()).

# too_wide <file>...: fails for each line wider than 79 columns (a wide
# East Asian character takes two). A line that is one word after its indent
# (a path longer than a line, which the tools never break) is let stand.
too_wide() {
  local wide
  wide=$("${python:-python3}" - "$@" <<'PY'
import sys, unicodedata
for name in sys.argv[1:]:
    for line in open(name, encoding="utf-8", errors="replace").read().splitlines():
        width = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
        if width > 79 and " " in line.strip():
            print(f"{name}: {line}")
PY
)
  [ -z "$wide" ] || fail "lines wider than 79 columns: $wide"
}

# unwrap <file>: the file with each line that begins with a space (a wrapped
# line's continuation) joined to the one before it by one space, as it was
# before it was wrapped.
unwrap() { sed -e ':a' -e '$!N' -e 's/\n  */ /' -e 'ta' -e 'P' -e 'D' "$1"; }
