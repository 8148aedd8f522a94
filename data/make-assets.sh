#!/usr/bin/env bash
# Regenerates the built-in alarm sound and the raster icons from icons/zegarnik.svg.
# The outputs are committed, so building the program never needs these tools.
# Debian packages: sox libsox-fmt-mp3 librsvg2-bin imagemagick
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for tool in sox rsvg-convert convert identify; do
    if ! command -v "$tool" >/dev/null; then
        echo "make-assets: $tool not found; apt-get install sox libsox-fmt-mp3 librsvg2-bin imagemagick" >&2
        exit 1
    fi
done
if ! sox --help 2>/dev/null | grep -qw mp3; then
    echo "make-assets: sox cannot write MP3; apt-get install libsox-fmt-mp3" >&2
    exit 1
fi

mkdir -p "$here/alarm" "$here/icons"

# --- Alarm sound ------------------------------------------------------------
# Four 90 ms beeps, 60 ms apart, then a 400 ms pause: a 1 s cycle, five times.
# The tone is 2.8 kHz plus its 3rd and 5th harmonics, a band-limited square
# wave: harsh like a buzzer, but without the aliasing of sox's naive square.
# Each beep gets 4 ms ramps so the encoder does not smear clicks around it.
# The file ends on a pause, so a player looping it keeps the rhythm.
# MP3 round-trip costs about 0.4 dB of peak; -0.6 here lands near -1 dBFS.
sox -R -r 44100 -c 3 -n -c 1 -b 16 "$tmp/alarm.wav" \
    synth 0.09 sine 2800 sine 8400 sine 14000 \
    remix 1v0.75,2v0.25,3v0.12 \
    fade h 0.004 0.09 0.004 \
    pad 0 0.06 repeat 3 \
    pad 0 0.4 repeat 4 \
    gain -n -0.6
sox -R "$tmp/alarm.wav" -C 128 "$tmp/01.mp3"

peak=$(sox "$tmp/01.mp3" -n stats 2>&1 | awk '/^Pk lev dB/ {print $4}')
rms_peak=$(sox "$tmp/01.mp3" -n stats 2>&1 | awk '/^RMS Pk dB/ {print $4}')
# A silent or clipping file must not slip into the tree unnoticed.
if ! awk -v p="$peak" -v r="$rms_peak" 'BEGIN { exit !(p <= -0.3 && p >= -3 && r >= -10) }'; then
    echo "make-assets: alarm levels out of range (peak $peak dBFS, RMS peak $rms_peak dBFS)" >&2
    exit 1
fi
mv "$tmp/01.mp3" "$here/alarm/01.mp3"
echo "alarm/01.mp3: peak $peak dBFS, RMS over beeps $rms_peak dBFS"

# --- Icons ------------------------------------------------------------------
# -strip drops the creation-time chunks, so a re-run leaves git with no diff.
# 16 and 32 px get a 16-colour palette (with graded transparency) for old
# desktops and tiny tray slots; dithering keeps the hands from picking up red.
# The quantizer averages alpha too, leaving the background at alpha 1-2 and the
# face slightly see-through, so alpha is snapped back to 0 and 1 at the ends.
svg="$here/icons/zegarnik.svg"
for size in 16 32 48; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$tmp/raw-$size.png"
done
for size in 16 32; do
    convert "$tmp/raw-$size.png" -strip -colors 16 \
        -channel A -fx 'u < 0.06 ? 0 : (u > 0.9 ? 1 : u)' +channel \
        "$tmp/zegarnik-$size.png"
done
convert "$tmp/raw-48.png" -strip "$tmp/zegarnik-48.png"
convert "$tmp/zegarnik-16.png" "$tmp/zegarnik-32.png" "$tmp/zegarnik.ico"

for size in 16 32; do
    png="$tmp/zegarnik-$size.png"
    colours=$(identify -format '%k' "$png")
    corner=$(identify -format '%[fx:int(255 * p{0,0}.a)]' "$png")
    centre=$(identify -format "%[fx:int(255 * p{$((size / 2)),$((size / 2 - 1))}.a)]" "$png")
    if ((colours > 16 || corner != 0 || centre != 255)); then
        echo "make-assets: zegarnik-$size.png: $colours colours, corner alpha $corner, face alpha $centre" >&2
        exit 1
    fi
done

for f in zegarnik-16.png zegarnik-32.png zegarnik-48.png zegarnik.ico; do
    mv "$tmp/$f" "$here/icons/$f"
done
echo "icons: zegarnik-16.png zegarnik-32.png zegarnik-48.png zegarnik.ico"
