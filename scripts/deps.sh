#!/usr/bin/env bash
# Installs the Debian packages a target needs, and only those that are missing, so a second
# run costs nothing. Debian 12 (bookworm) and 13 (trixie) take the same lists; the few names
# that differ are added per release below them.
# Usage: scripts/deps.sh build|run|package|test|fuzz|bench|fresh
#        scripts/deps.sh check: every list resolves on this release (apt-get --simulate)
set -euo pipefail

# libcurl4-openssl-dev: the update check's HTTP(S), over OpenSSL like Qt's own network module.
# libpulse-dev: the program's sound, player and output device's floor on one connection
# (PipeWire serves libpulse too).
build=(cmake make g++ pkg-config qt6-base-dev libfluidsynth-dev
       libsndfile1-dev libxcb1-dev libcurl4-openssl-dev libpulse-dev)
# What the program loads at run time: the one list, which the Debian package depends on too.
run=()
while read -r package _; do
    [[ -z $package || $package == \#* ]] || run+=("$package")
done <"$(dirname "$0")/run-packages.txt"
# The .deb's dependencies are computed from the program's libraries (dpkg-shlibdeps, file).
package=(dpkg-dev file)
# libqt6svg6: Qt's SVG image plugin, for the test that reads the installed scalable icon (the
# program itself draws only the PNG sizes). faketime: a ring on each side of midnight in a test,
# and a clock stepped under the running program. dbus-daemon: a private session bus where the
# tests play the desktop's D-Bus panel and notification server. The Wayland desktop of the tests:
# sway's headless compositor, wtype's keys, wl-clipboard, and libwayland-dev with its
# wayland-scanner for the virtual pointer that clicks. pipewire, pipewire-pulse, wireplumber and
# pipewire-bin: the sound server of today's desktops, beside the PulseAudio daemon. clang-format-19,
# the one version both releases ship: the suite fails on a source not formatted as .clang-format
# says. lintian, appstream (appstreamcli) and man-db (lexgrog): the package is checked as Debian
# and software centres read it. libcap2-bin: getcap reads the privilege the wake helper's package
# gives the installed helper. ffmpeg and lame: beside sox, the encoders whose WAV and MP3 files
# (every encoding the file dialog offers) the player must read at their own level. mount: the
# update check's test gives the program a resolv.conf of its own (`mount --bind` in a mount
# namespace), which a minimal root lacks. python3-fuse: a FUSE file system of the test's own
# whose open never answers, as a network mount that hangs, for the ring's chosen file.
test=(pulseaudio pulseaudio-utils sox libsox-fmt-mp3 xvfb xdotool x11-utils trayer libx11-dev
      desktop-file-utils libqt6svg6 faketime dbus-daemon sway wtype wl-clipboard
      libwayland-dev pipewire pipewire-pulse wireplumber pipewire-bin clang-format-19 lintian
      appstream man-db libcap2-bin ffmpeg lame mount python3-fuse)
# libFuzzer and the sanitizers come with clang's runtime; only `make fuzz` needs them. The
# release's own clang: 14 on Debian 12, 19 on Debian 13.
fuzz=(clang libclang-rt-dev)
# `make bench`: the driver is Python, watching windows through python3-xlib; stress-ng loads the
# cores, linux-perf and strace explain what the figures show. The baseline (bench/baseline, a
# project of its own) builds on Qt Multimedia, and its QMediaPlayer plays through GStreamer.
bench=(python3 python3-xlib stress-ng linux-perf strace qt6-multimedia-dev
       gstreamer1.0-plugins-base gstreamer1.0-plugins-good)
# `make fresh-test`: a new Debian root to run `make test` in.
fresh=(mmdebstrap)

codename=$( (. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}") || true)
case "$codename" in
    bookworm) ;;
    # Qt's SVG image plugin left libqt6svg6 for a package of its own.
    trixie) test+=(qt6-svg-plugins) ;;
    *)
        echo "$0: Debian 12 (bookworm) and Debian 13 (trixie) are supported; this system is" \
             "'${codename:-unknown}' (/etc/os-release)" >&2
        exit 2
        ;;
esac

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

wanted=()
case "${1:-run}" in
    build) wanted=("${build[@]}") ;;
    run) wanted=("${build[@]}" "${run[@]}") ;;
    package) wanted=("${build[@]}" "${package[@]}") ;;
    test) wanted=("${build[@]}" "${run[@]}" "${package[@]}" "${test[@]}") ;;
    fuzz) wanted=("${build[@]}" "${fuzz[@]}") ;;
    bench) wanted=("${build[@]}" "${run[@]}" "${package[@]}" "${test[@]}" "${bench[@]}") ;;
    fresh) wanted=("${fresh[@]}") ;;
    check)
        # Installs nothing: apt resolves every list at once, as it would for each target.
        "${sudo[@]}" apt-get update -qq
        all=("${build[@]}" "${run[@]}" "${package[@]}" "${test[@]}" "${fuzz[@]}" "${bench[@]}"
             "${fresh[@]}")
        if ! "${sudo[@]}" apt-get install --simulate -qq --no-install-recommends "${all[@]}" \
            >/dev/null; then
            echo "$0: the lists do not resolve on $codename" >&2
            exit 1
        fi
        echo "$0: all ${#all[@]} packages resolve on $codename"
        exit 0
        ;;
    *) echo "usage: $0 build|run|package|test|fuzz|bench|fresh|check" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
