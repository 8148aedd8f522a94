#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

namespace midifile_detail {

inline void appendDelta(QByteArray& track, quint32 value)
{
    QByteArray bytes;
    bytes.prepend(char(value & 0x7f));
    while (value >>= 7)
        bytes.prepend(char((value & 0x7f) | 0x80));
    track += bytes;
}

// A format 0 file around one track's events, at 480 ticks a quarter note and 120 beats a minute.
inline QByteArray wrapTrack(QByteArray track)
{
    track.prepend(QByteArray::fromHex("00ff5103"
                                      "07a120"));
    appendDelta(track, 0);
    track += QByteArray::fromHex("ff2f00");
    QByteArray file("MThd");
    char be[4];
    qToBigEndian(quint32(6), be);
    file += QByteArray(be, 4);
    file += QByteArray::fromHex("0000"
                                "0001"
                                "01e0");
    file += "MTrk";
    qToBigEndian(quint32(track.size()), be);
    file += QByteArray(be, 4);
    file += track;
    return file;
}

} // namespace midifile_detail

// A small Standard MIDI File made by the tests themselves: a few loud piano notes.
inline QByteArray makeMidiMelody(int notes = 8, int ticksPerNote = 240)
{
    QByteArray track;
    for (int i = 0; i < notes; ++i) {
        const char key = char(60 + (i * 4) % 24);
        midifile_detail::appendDelta(track, 0);
        track += char(0x90);
        track += key;
        track += char(0x7f);
        midifile_detail::appendDelta(track, quint32(ticksPerNote));
        track += char(0x80);
        track += key;
        track += char(0x40);
    }
    return midifile_detail::wrapTrack(track);
}

// One instrument of a made-up General MIDI piece: on beat n it strikes chords[n % size].
struct MidiPart
{
    int channel; // 9 is the drum kit
    int program;
    int velocity;
    QList<QList<int>> chords;
};

// Every part strikes its chord on each of the beats, half a second each, all at once.
inline QByteArray makeMidiPiece(const QList<MidiPart>& parts, int beats)
{
    QByteArray track;
    for (const MidiPart& part : parts) {
        midifile_detail::appendDelta(track, 0);
        track += char(0xc0 | part.channel);
        track += char(part.program);
    }
    for (int beat = 0; beat < beats; ++beat) {
        for (const MidiPart& part : parts) {
            for (int key : part.chords[beat % part.chords.size()]) {
                midifile_detail::appendDelta(track, 0);
                track += char(0x90 | part.channel);
                track += char(key);
                track += char(part.velocity);
            }
        }
        quint32 delta = 480;
        for (const MidiPart& part : parts) {
            for (int key : part.chords[beat % part.chords.size()]) {
                midifile_detail::appendDelta(track, delta);
                delta = 0;
                track += char(0x80 | part.channel);
                track += char(key);
                track += char(0x40);
            }
        }
    }
    return midifile_detail::wrapTrack(track);
}
