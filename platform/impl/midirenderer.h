#pragma once

#include <QString>

// Turns a Standard MIDI File into a loud PCM WAV file with FluidSynth and a General MIDI
// soundfont. GStreamer's own MIDI path plays far too quietly to wake anybody.
namespace midi {

// The soundfont used: Debian's FluidR3 General MIDI bank.
QString defaultSoundFont();

// True when the path names a MIDI file by its extension (.mid, .midi, any case).
bool isMidiPath(const QString& path);

// Where the rendering of midiFile lives in the user's cache; it changes with the file's content,
// so an edited file is rendered again.
QString cachedRenderingPath(const QString& midiFile);

// Renders midiFile into wavFile (16-bit stereo, 44.1 kHz, peak normalised to -1 dBFS), through a
// temporary file so a half-written rendering never stands under that name. False for a file
// that is not MIDI, is empty or corrupt, sounds nothing, or when the soundfont cannot be loaded.
// Blocking and thread-safe: run it off the user-interface thread.
bool renderToWav(const QString& midiFile, const QString& wavFile,
                 const QString& soundFont = defaultSoundFont());

} // namespace midi
