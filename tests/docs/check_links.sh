#!/usr/bin/env bash
# The documents' relative links, in the source tree and in the package as
# installed (where only what the package ships can be linked); and the
# README within its 250 lines, what a newcomer reads first.
# Usage: check_links.sh <build dir> <source dir> <work dir>
set -u
build=$1 root=$2 work=$3
. "$root/tests/sdk/fresh_install.sh"
/usr/bin/python3 "$root/tests/docs/check_links.py" --generated docs/reference="$build/reference/html" \
  "$root" "$prefix"
rc=$?
lines=$(wc -l < "$root/README.md")
echo "README.md: $lines lines"
[ "$lines" -le 250 ] || { echo "FAIL: README.md has $lines lines, more than 250"; rc=1; }
exit $rc
