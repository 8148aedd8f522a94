#!/usr/bin/env bash
# `make fresh-test`: what a new Debian machine meets. For each release asked for (12 bookworm,
# 13 trixie; both by default, one after the other) makes a minimal root with mmdebstrap (the apt
# variant and make, nothing else) from this machine's own apt sources and settings, puts a clean
# clone of HEAD in it and runs `make test` there as root, so the project's own scripts must
# install everything else. Needs root.
#   scripts/fresh-test.sh [12|13]...  the releases (default: 12 13)
#   FRESH_TARGET  the make target run in the root (default test; `quick`, the unit tests alone,
#                 checks this script's machinery in minutes)
#   FRESH_KEEP=1  keeps the root afterwards (for a look with chroot); removed otherwise.
#   FRESH_DIR     where roots are made (default /var/tmp/zegarnik-fresh: the host /tmp may be a
#                 small tmpfs; the root with its packages and build takes about 2.1 GiB). It must
#                 be root's own folder, or not exist yet.
set -euo pipefail

script=$(realpath "$0")

fail() {
    echo "fresh-test: FAILED: $*" >&2
    exit 1
}

codename() {
    case $1 in
        12) echo bookworm ;;
        13) echo trixie ;;
        *) return 1 ;;
    esac
}

# Children run in the background: bash holds a trap back until a foreground child ends, and a
# signal must reach the child at once. env --default-signal: a background child would ignore
# INT, and so would everything under it, tests included. How a signal is handed on:
#   self  to the child itself;
#   ns    to the first process of the child's PID namespace (unshare --fork holds INT and TERM
#         back, and a HUP would only kill it); a second signal kills the whole namespace;
#   all   to every other process of this namespace, when this is its first process.
child=
child_mode=
signalled=

on_signal() {
    local name=$1 again=${signalled:+1}
    signalled=$name
    [[ -n $child ]] || exit $((128 + $(kill -l "$name")))
    if [[ -n $again && $child_mode != self ]]; then name=KILL; fi
    case $child_mode in
        self) kill -s "$name" "$child" 2>/dev/null || true ;;
        ns)
            local init
            read -r init _ <"/proc/$child/task/$child/children" || true
            if [[ -n ${init:-} ]]; then kill -s "$name" "$init" 2>/dev/null || true; fi
            ;;
        all) kill -s "$name" -1 2>/dev/null || true ;;
    esac
}

trap_signals() {
    local name
    for name in INT TERM HUP; do
        # shellcheck disable=SC2064 # the name is fixed now
        trap "on_signal $name" "$name"
    done
}

# Returns the child's status; never returns after a signal: exits as the signal asks, once the
# child has ended.
run_child() {
    child_mode=$1
    shift
    env --default-signal=INT,QUIT "$@" &
    child=$!
    # A trap cuts wait short; the child is waited for again until it has ended.
    while kill -0 "$child" 2>/dev/null; do
        wait "$child" 2>/dev/null || true
    done
    local status=0
    wait "$child" 2>/dev/null || status=$?
    child=
    [[ -z $signalled ]] || exit $((128 + $(kill -l "$signalled")))
    return "$status"
}

# The base folder holds roots that run as root: another user who could rename in it could swap a
# root for a tree of their own, whose programs this script then runs. So it must be root's, not a
# symlink, and writable by no one else; each folder above it too, unless sticky (as /var/tmp).
make_base() {
    local base=$1 dir owner mode
    dir=$(realpath "$(dirname "$base")") || fail "no folder above $base (set FRESH_DIR)"
    base=$dir/$(basename "$base")
    while :; do
        read -r owner mode < <(stat -c '%u %a' "$dir")
        [[ $owner == 0 ]] || fail "$dir above $base is not root's: $base not used (set FRESH_DIR)"
        if ((8#$mode & 8#022 && !(8#$mode & 8#1000))); then
            fail "$dir above $base is writable by others: $base not used (set FRESH_DIR)"
        fi
        [[ $dir != / ]] || break
        dir=$(dirname "$dir")
    done
    if [[ ! -e $base && ! -L $base ]]; then
        mkdir -m 0711 "$base" || fail "cannot make $base (set FRESH_DIR)"
    fi
    [[ ! -L $base && -d $base ]] || fail "$base is not a folder of its own (a symlink?): not used"
    [[ $(stat -c %u "$base") == 0 ]] || fail "$base is not root's: not used (remove it or set FRESH_DIR)"
    # Root's own: the mode may be put right. 0711: _apt and the tests' other user pass through.
    chmod 0711 "$base"
    echo "$base"
}

# This machine's apt sources with its release's codename swapped for the one wanted (suites
# CODENAME, -updates and -security), so the root reaches the same mirror the same way.
write_sources() {
    local codename=$1 out=$2 sources=/etc/apt/sources.list.d/debian.sources host
    [[ -f $sources ]] || fail "no $sources: the root is made from this machine's apt sources"
    host=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
    [[ -n $host ]] || fail "no VERSION_CODENAME in /etc/os-release: no codename to swap"
    sed "/^Suites:/ s/\b$host\b/$codename/g" "$sources" >"$out"
    grep -q "^Suites:.*\b$codename\b" "$out" ||
        fail "$sources names no $host suite to make $codename's from"
}

mounts_under() {
    findmnt -rn -o TARGET | awk -v r="$1" 'index($0, r "/") == 1 || $0 == r' | sort -r
}

# Anything still mounted under the root (mmdebstrap stopped half-way) comes off, deepest first;
# what cannot come off keeps the root: rm -rf --one-file-system still walks into a bind mount of
# the same file system, and would delete the host's files.
remove_root() {
    local mounts mount
    mapfile -t mounts < <(mounts_under "$root")
    for mount in "${mounts[@]}"; do
        umount -l "$mount" || echo "fresh-test: could not unmount $mount" >&2
    done
    if [[ -n $(mounts_under "$root") ]]; then
        echo "fresh-test: still mounted under $root, so it is kept: $(mounts_under "$root" | tr '\n' ' ')" >&2
    elif [[ ${FRESH_KEEP:-0} == 1 ]]; then
        echo "fresh-test: root kept in $root (chroot $root; rm -rf --one-file-system $root)"
    else
        rm -rf --one-file-system "$root"
    fi
}

# One release: its own root, its own run of the target, its own PASSED or FAILED line.
test_release() {
    # Globals: finish() reads them when the script ends.
    local release=$1 target=${FRESH_TARGET:-test} codename base
    codename=$(codename "$release")
    [[ $target =~ ^[A-Za-z0-9_.-]+$ ]] || fail "FRESH_TARGET '$target' is no make target"
    head=$(git rev-parse --short=12 HEAD) || fail "not in a git checkout with a commit"
    head+=" ($(git log -1 --format=%cd --date=format:'%Y-%m-%d %H:%M' HEAD))"
    base=$(make_base "${FRESH_DIR:-/var/tmp/zegarnik-fresh}")
    local free_kib
    free_kib=$(df --output=avail -k "$base" | tail -n 1)
    ((free_kib > 4 * 1024 * 1024)) || fail "less than 4 GiB free in $base (set FRESH_DIR)"

    root=$(mktemp -d "$base/root.XXXXXX") || fail "cannot make a folder in $base"
    sources=$root.sources
    started=$SECONDS
    label="Debian $release ($codename), make $target"
    finish() {
        local status=$? took
        set +e
        trap - EXIT
        trap '' INT TERM HUP
        rm -f "$sources"
        remove_root
        took="$(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
        if ((status == 0)) && [[ -z $signalled ]]; then
            echo "fresh-test: $label: PASSED, HEAD $head, $took"
        else
            local why="exit $status"
            [[ -z $signalled ]] || why="stopped by SIG$signalled"
            echo "fresh-test: $label: FAILED ($why), HEAD $head, $took" >&2
        fi
        exit "$status"
    }
    trap finish EXIT
    # The root's / as on any machine: mktemp's 0700 would shut out _apt and the tests' other user.
    chmod 755 "$root"
    write_sources "$codename" "$sources"

    local aptopts=() conf
    for conf in /etc/apt/apt.conf.d/*; do
        if [[ -f $conf ]]; then aptopts+=("--aptopt=$conf"); fi
    done
    echo "fresh-test: making a Debian $release ($codename) root in $root"
    # force-unsafe-io: dpkg skips its fsyncs; a root thrown away after the run loses nothing by it.
    run_child self mmdebstrap --mode=root --variant=apt --include=make "${aptopts[@]}" \
        --dpkgopt=force-unsafe-io "$codename" "$root" "$sources" ||
        fail "mmdebstrap could not make the Debian root (its output is above)"
    [[ -x $root/usr/bin/make && -x $root/usr/bin/apt-get ]] || fail "the root has no make or apt-get"
    echo "fresh-test: root made after $((SECONDS - started)) s"

    # What apt-get in the root needs to reach the mirror.
    cp -L --remove-destination /etc/resolv.conf "$root/etc/resolv.conf"
    # No package's service starts in a root that only builds and tests.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"

    # Committed work only: a clone of HEAD, not the working tree.
    git clone --quiet --no-checkout . "$root/root/zegarnik"
    git -C "$root/root/zegarnik" checkout --quiet --detach "$(git rev-parse HEAD)"

    # In a mount and PID namespace of its own: every mount and every process left running (sound
    # server, X server) ends with the run, whatever way it ends.
    run_child ns unshare --mount --propagation private --pid --fork --kill-child -- \
        bash "$script" --namespace "$root" "$target" ||
        fail "make $target failed in the fresh root (output above)"
}

# A /dev of its own: the nodes programs and tests open, ptys from a devpts of its own, never the
# host's disks. The numbers are fixed by Linux's device list.
make_dev() {
    local dev=$1/dev
    mount -t tmpfs -o mode=755,nosuid,noexec,size=1m tmpfs "$dev"
    mknod -m 666 "$dev/null" c 1 3
    mknod -m 666 "$dev/zero" c 1 5
    mknod -m 666 "$dev/full" c 1 7
    mknod -m 666 "$dev/random" c 1 8
    mknod -m 666 "$dev/urandom" c 1 9
    mknod -m 666 "$dev/tty" c 5 0
    mkdir "$dev/pts" "$dev/shm"
    # gid 5: the tty group of Debian's base-passwd.
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec devpts "$dev/pts"
    ln -s pts/ptmx "$dev/ptmx"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$dev/shm"
    # What bash's process substitution and /dev/stdout in scripts need.
    ln -s /proc/self/fd "$dev/fd"
    ln -s /proc/self/fd/0 "$dev/stdin"
    ln -s /proc/self/fd/1 "$dev/stdout"
    ln -s /proc/self/fd/2 "$dev/stderr"
}

# The namespace's first process: mounts what the root needs, runs the target there and hands
# every signal on to all the namespace's processes; its end ends them all, and their mounts.
in_namespace() {
    local root=$1 target=$2
    trap_signals
    mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
    make_dev "$root"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
    # Fresh /run and /tmp, as on a booted machine.
    mount -t tmpfs -o mode=755,nosuid,nodev tmpfs "$root/run"
    mkdir -m 1777 "$root/run/lock"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/tmp"
    # A root login environment: nothing of the caller leaks in (no DISPLAY, no PATH of its own).
    # Every list of scripts/deps.sh must resolve on the release, also those the target installs not.
    # shellcheck disable=SC2016 # expanded by the shell in the root
    run_child all chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c 'cd /root/zegarnik && scripts/deps.sh check && make "$1"' make "$target"
}

# Each release in a process of its own, so that one's failure neither stops nor hides the next.
test_each() {
    local release failed=
    for release; do
        run_child self bash "$script" "$release" || failed+="${failed:+, }Debian $release"
    done
    [[ -z $failed ]] || fail "$failed (each release's result is above)"
    echo "fresh-test: PASSED on Debian $*"
}

main() {
    local releases=("$@") release
    ((${#releases[@]} > 0)) || releases=(12 13)
    for release in "${releases[@]}"; do
        codename "$release" >/dev/null ||
            fail "no Debian '$release' here: DEBIAN=12 (bookworm) or 13 (trixie), or neither for both"
    done
    [[ $(id -u) -eq 0 ]] || fail "needs root: mmdebstrap's root mode, chroot and mounts"
    cd "$(dirname "$script")/.."
    trap_signals
    if ((${#releases[@]} > 1)); then
        test_each "${releases[@]}"
    else
        scripts/deps.sh fresh || fail "could not install mmdebstrap (scripts/deps.sh fresh)"
        test_release "${releases[0]}"
    fi
}

if [[ ${1:-} == --namespace ]]; then
    shift
    in_namespace "$@"
else
    main "$@"
fi
