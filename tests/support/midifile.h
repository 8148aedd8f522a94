#pragma once

#include <QByteArray>
#include <QtEndian>

// A small Standard MIDI File made by the tests themselves: a few loud piano notes.
inline QByteArray makeMidiMelody(int notes = 8, int ticksPerNote = 240)
{
    QByteArray track;
    auto delta = [&](quint32 value) {
        QByteArray bytes;
        bytes.prepend(char(value & 0x7f));
        while (value >>= 7)
            bytes.prepend(char((value & 0x7f) | 0x80));
        track += bytes;
    };
    // Tempo 500000 us per quarter note.
    delta(0);
    track += QByteArray::fromHex("ff5103" "07a120");
    for (int i = 0; i < notes; ++i) {
        const char key = char(60 + (i * 4) % 24);
        delta(0);
        track += char(0x90);
        track += key;
        track += char(0x7f);
        delta(quint32(ticksPerNote));
        track += char(0x80);
        track += key;
        track += char(0x40);
    }
    delta(0);
    track += QByteArray::fromHex("ff2f00");

    QByteArray file("MThd");
    char be[4];
    qToBigEndian(quint32(6), be);
    file += QByteArray(be, 4);
    file += QByteArray::fromHex("0000" "0001" "01e0"); // format 0, one track, 480 ticks/quarter
    file += "MTrk";
    qToBigEndian(quint32(track.size()), be);
    file += QByteArray(be, 4);
    file += track;
    return file;
}
