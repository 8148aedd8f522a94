#!/usr/bin/env bash
# `make fresh-test`: what a new Debian 12 machine meets. Makes a minimal bookworm root with
# mmdebstrap (the apt variant and make, nothing else) from this machine's own apt sources and
# settings, puts a clean clone of HEAD in it and runs `make test` there as root, so the
# project's own scripts must install everything else. Needs root.
#   FRESH_KEEP=1  keeps the root afterwards (for a look with chroot); removed otherwise.
#   FRESH_DIR     where roots are made (default /var/tmp/zegarnik-fresh: the host /tmp may be a
#                 small tmpfs; the root with its packages and build takes about 2.1 GiB).
set -euo pipefail

fail() {
    echo "fresh-test: FAILED: $*" >&2
    exit 1
}

cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || fail "needs root: mmdebstrap's root mode, chroot and mounts"
scripts/deps.sh fresh || fail "could not install mmdebstrap (scripts/deps.sh fresh)"

# This machine's apt settings, so the root reaches the same mirror the same way; no mirror is
# named here.
sources=/etc/apt/sources.list.d/debian.sources
[[ -f $sources ]] || fail "no $sources: the root is made from this machine's apt sources"
aptopts=()
for conf in /etc/apt/apt.conf.d/*; do
    if [[ -f $conf ]]; then aptopts+=("--aptopt=$conf"); fi
done

head=$(git rev-parse HEAD) || fail "not in a git checkout with a commit"
base=${FRESH_DIR:-/var/tmp/zegarnik-fresh}
mkdir -p "$base" || fail "cannot make $base (set FRESH_DIR)"
free_kib=$(df --output=avail -k "$base" | tail -n 1)
((free_kib > 4 * 1024 * 1024)) || fail "less than 4 GiB free in $base (set FRESH_DIR)"
root=$(mktemp -d "$base/root.XXXXXX") || fail "cannot make a folder in $base"
# The root's / as on any machine: mktemp's 0700 would shut out _apt and the tests' other user.
chmod 755 "$root"
started=$SECONDS

cleanup() {
    local status=$?
    trap - EXIT
    # The test's mounts live in its own mount namespace and end with it; anything still mounted
    # here (mmdebstrap stopped half-way) comes off, deepest first, before the root goes.
    local mounts
    mapfile -t mounts < <(findmnt -rn -o TARGET | awk -v r="$root" \
        'index($0, r "/") == 1 || $0 == r' | sort -r)
    for mount in "${mounts[@]}"; do
        umount -l "$mount" || echo "fresh-test: could not unmount $mount" >&2
    done
    if [[ ${FRESH_KEEP:-0} == 1 ]]; then
        echo "fresh-test: root kept in $root (chroot $root; rm -rf --one-file-system $root)"
    else
        rm -rf --one-file-system "$root"
    fi
    if ((status == 0)); then
        echo "fresh-test: PASSED, HEAD $head, $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
    else
        echo "fresh-test: FAILED (exit $status), HEAD $head, after $((SECONDS - started)) s" >&2
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "fresh-test: making a Debian 12 root in $root"
# force-unsafe-io: dpkg skips its fsyncs; a root thrown away after the run loses nothing by it.
mmdebstrap --mode=root --variant=apt --include=make "${aptopts[@]}" \
    --dpkgopt=force-unsafe-io bookworm "$root" "$sources" ||
    fail "mmdebstrap could not make the Debian root (its output is above)"
[[ -x $root/usr/bin/make && -x $root/usr/bin/apt-get ]] || fail "the root has no make or apt-get"
echo "fresh-test: root made after $((SECONDS - started)) s"

# What apt-get in the root needs to reach the mirror.
cp -L --remove-destination /etc/resolv.conf "$root/etc/resolv.conf"

# Committed work only: a clone of HEAD, not the working tree.
git clone --quiet --no-checkout . "$root/root/zegarnik"
git -C "$root/root/zegarnik" checkout --quiet --detach "$head"

# shellcheck disable=SC2016 # expanded by the inner shell
# In a mount and PID namespace of its own: every mount and every process left running (sound
# server, X server) ends with the run, whatever way it ends. /tmp, /run and /dev/shm are fresh
# tmpfs, as on a booted machine.
unshare --mount --propagation private --pid --fork --kill-child -- bash -c '
    set -euo pipefail
    root=$1
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs -o mode=755,nosuid,nodev tmpfs "$root/run"
    mkdir -m 1777 "$root/run/lock"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/tmp"
    # A root login environment: nothing of the caller leaks in (no DISPLAY, no PATH of its own).
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c "cd /root/zegarnik && make test"
' fresh-test "$root" || fail "make test failed in the fresh root (output above)"
