#!/usr/bin/env bash
# Tries the README's two commands on a fresh Debian system: makes a minimal
# chroot of the release with debootstrap, clones this checkout (its
# committed HEAD) into it, runs the commands of the README's "two commands"
# block there as root, and reports pass or fail, the time each took and the
# disk they used. Unmounts and removes everything it made, also when it fails
# or is interrupted. Not part of the test command: it downloads a system and
# some 400 packages (about 5 GB on disk) and takes 5-10 minutes.
#
# Usage: scripts/fresh-machine.sh [bookworm|trixie]   (default bookworm; as root)
# VELKARON_FRESH_DIR: where the chroot is made (default /var/tmp)
# VELKARON_MIRROR:    the Debian mirror (default http://deb.debian.org/debian)
# VELKARON_BUILD_JOBS is passed on to the build in the chroot (default 6).
set -euo pipefail
# The whole script is read before it runs (main at the end), so editing the
# file during a run cannot change that run.
main() {
root="$(cd "$(dirname "$0")/.." && pwd)"
release=${1:-bookworm}
case "$release" in
  bookworm|trixie) ;;
  -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "fresh-machine: unknown release '$release' (bookworm or trixie)" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "fresh-machine: one argument at most" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine: run as root (debootstrap, chroot, mount)" >&2; exit 2; }
command -v debootstrap >/dev/null ||
  { echo "fresh-machine: debootstrap is missing (apt-get install debootstrap)" >&2; exit 2; }
mirror=${VELKARON_MIRROR:-http://deb.debian.org/debian}
say() { echo "fresh-machine: $release: $*"; }

# The commands as the README gives them, comments dropped.
mapfile -t commands < <(awk '
  /^## The two commands/ { section = 1; next }
  section && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { sub(/[ \t]*#.*$/, ""); if ($0 != "") print }
' "$root/README.md")
[ ${#commands[@]} -eq 2 ] ||
  { echo "fresh-machine: README.md has no two-command block under '## The two commands'" >&2; exit 1; }

rev=$(git -C "$root" rev-parse HEAD)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
  say "note: uncommitted changes are not tried, only commit ${rev:0:12}"

base=${VELKARON_FRESH_DIR:-/var/tmp}
dir=$(mktemp -d "$base/velkaron-fresh-$release.XXXXXX")
chmod 755 "$dir"   # the chroot's / (mktemp makes it private; apt's own user must enter it)
mounts=()
cleanup() {
  local rc=$? pid m i
  set +e
  trap - EXIT INT TERM
  # Processes left inside the chroot (a Wine server, say) keep mounts busy.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$dir" ] && kill -9 "$pid" 2>/dev/null
  done
  sleep 1
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    m=${mounts[i]}
    umount -R "$m" 2>/dev/null || umount -R -l "$m" 2>/dev/null || say "cannot unmount $m"
  done
  if grep -q " $dir/" /proc/mounts; then
    say "left $dir in place: something is still mounted below it"
  else
    rm -rf --one-file-system "$dir"
    say "removed $dir"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mb() { du -sxm "$dir" 2>/dev/null | cut -f1; }
elapsed() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

say "chroot $dir"
say "debootstrap --variant=minbase (a minute or two)"
start=$SECONDS
if ! debootstrap --variant=minbase "$release" "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1; then
  tail -n 20 "$dir.debootstrap.log" >&2
  rm -f "$dir.debootstrap.log"
  say "debootstrap failed"
  exit 1
fi
rm -f "$dir.debootstrap.log"
say "base system: $(mb) MB in $(elapsed $((SECONDS - start)))"

cp /etc/resolv.conf "$dir/etc/resolv.conf"
# A machine whose HTTPS goes through a proxy that signs with its own CA names
# that CA to Node with NODE_EXTRA_CA_CERTS; the fresh system gets the same
# trust, so npm reaches the registry there as here.
extra_ca=()
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
  cp "$NODE_EXTRA_CA_CERTS" "$dir/etc/node-extra-ca.pem"
  extra_ca=(NODE_EXTRA_CA_CERTS=/etc/node-extra-ca.pem)
fi
chmod 1777 "$dir/tmp"
for m in proc sys dev; do
  case $m in
    proc) mount -t proc proc "$dir/proc" ;;
    sys)  mount --rbind /sys "$dir/sys"; mount --make-rslave "$dir/sys" ;;
    dev)  mount --rbind /dev "$dir/dev"; mount --make-rslave "$dir/dev" ;;
  esac
  mounts+=("$dir/$m")
done

git clone -q --no-hardlinks "$root" "$dir/root/velkaron"
git -C "$dir/root/velkaron" checkout -q "$rev"
say "cloned ${rev:0:12} into /root/velkaron"
before=$(mb)

status=PASS
report=()
for command in "${commands[@]}"; do
  say "running: $command"
  start=$SECONDS
  if chroot "$dir" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
       PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
       VELKARON_BUILD_JOBS="${VELKARON_BUILD_JOBS:-6}" ${extra_ca[@]+"${extra_ca[@]}"} \
       bash -c "cd /root/velkaron && $command"; then
    result=passed
  else
    result="FAILED (exit code $?)"
    status=FAIL
  fi
  report+=("$command: $result in $(elapsed $((SECONDS - start)))")
  [ "$status" = PASS ] || break
done

after=$(mb)
for line in "${report[@]}"; do say "$line"; done
say "disk: $before MB before the commands, $after MB after"
say "disk: the commands added $((after - before)) MB"
say "$status"
[ "$status" = PASS ]
}
main "$@"
