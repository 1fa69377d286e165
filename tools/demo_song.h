// The demo song: the Minuet in G major (BWV Anh. 114, public domain), the first sixteen
// bars for harpsichord and bass, as a format-1 Standard MIDI File of three tracks.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tonquil::tools {

namespace demo_song_detail {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kDivision = 480;             // ticks per quarter note
constexpr uint32_t kMicrosPerQuarter = 500000;  // 120 quarter notes a minute: 16 bars of 3/4 last 24 s
constexpr uint32_t kGap = 40;                   // ticks of silence before the next note, so notes are detached

struct Note {
  uint8_t key;     // MIDI note number
  uint16_t ticks;  // written length
};

constexpr uint16_t Q = kDivision, E = kDivision / 2, H = 2 * kDivision, DH = 3 * kDivision;

// Note numbers: G3 55, A3 57, B3 59, C4 60, D4 62, E4 64, F#4 66, G4 67, A4 69, B4 71,
// C5 72, D5 74, E5 76, F#5 78, G5 79.
inline const std::vector<Note>& Melody() {
  static const std::vector<Note> notes = {
      {74, Q},  {67, E}, {69, E}, {71, E}, {72, E},  // 1
      {74, Q},  {67, Q}, {67, Q},                    // 2
      {76, Q},  {72, E}, {74, E}, {76, E}, {78, E},  // 3
      {79, Q},  {67, Q}, {67, Q},                    // 4
      {72, Q},  {74, E}, {72, E}, {71, E}, {69, E},  // 5
      {71, Q},  {72, E}, {71, E}, {69, E}, {67, E},  // 6
      {66, Q},  {67, E}, {69, E}, {71, E}, {67, E},  // 7
      {69, DH},                                      // 8
      {74, Q},  {67, E}, {69, E}, {71, E}, {72, E},  // 9
      {74, Q},  {67, Q}, {67, Q},                    // 10
      {76, Q},  {72, E}, {74, E}, {76, E}, {78, E},  // 11
      {79, Q},  {67, Q}, {67, Q},                    // 12
      {72, Q},  {74, E}, {72, E}, {71, E}, {69, E},  // 13
      {71, Q},  {72, E}, {71, E}, {69, E}, {67, E},  // 14
      {69, Q},  {71, E}, {69, E}, {67, E}, {66, E},  // 15
      {67, DH},                                      // 16
  };
  return notes;
}

inline const std::vector<Note>& Bass() {
  static const std::vector<Note> notes = {
      {55, H},  {57, Q},           // 1
      {59, DH},                    // 2
      {60, DH},                    // 3
      {59, DH},                    // 4
      {57, DH},                    // 5
      {55, DH},                    // 6
      {62, Q},  {59, Q}, {55, Q},  // 7
      {62, Q},  {50, Q}, {54, Q},  // 8
      {59, H},  {57, Q},           // 9
      {55, DH},                    // 10
      {60, DH},                    // 11
      {59, DH},                    // 12
      {57, DH},                    // 13
      {55, DH},                    // 14
      {60, Q},  {62, Q}, {50, Q},  // 15
      {55, H},  {43, Q},           // 16
  };
  return notes;
}

inline void Put(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

inline void PutVarLen(Bytes& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(0x80 | groups[--n]));
  out.push_back(groups[0]);
}

inline void PutBig(Bytes& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void PutMetaText(Bytes& out, uint8_t kind, const std::string& text) {
  Put(out, {0x00, 0xFF, kind});
  PutVarLen(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

inline void PutChunk(Bytes& out, const char* id, const Bytes& body) {
  out.insert(out.end(), id, id + 4);
  PutBig(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
}

inline Bytes ConductorTrack() {
  Bytes t;
  PutMetaText(t, 0x03, "Minuet in G");
  Put(t, {0x00, 0xFF, 0x51, 0x03});
  PutBig(t, kMicrosPerQuarter, 3);
  PutMetaText(t, 0x01, "Minuet in G major, BWV Anh. 114 - public domain");
  Put(t, {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08});  // 3/4
  Put(t, {0x00, 0xFF, 0x59, 0x02, 0x01, 0x00});              // G major
  PutVarLen(t, 16u * DH);
  Put(t, {0xFF, 0x2F, 0x00});
  return t;
}

// The melody is written in running status: one 0x90, then note-ons of velocity 0 as note-offs.
inline Bytes MelodyTrack() {
  Bytes t;
  PutMetaText(t, 0x03, "Harpsichord");
  Put(t, {0x00, 0xC0, 6});  // harpsichord
  Put(t, {0x00, 0x90});
  bool first = true;
  uint32_t rest = 0;
  for (const Note& n : Melody()) {
    if (!first) PutVarLen(t, rest);
    first = false;
    Put(t, {n.key, 84});
    PutVarLen(t, n.ticks - kGap);
    Put(t, {n.key, 0});
    rest = kGap;
  }
  Put(t, {0x00, 0xFF, 0x2F, 0x00});
  return t;
}

// The bass has a status byte on every event, with note-off messages.
inline Bytes BassTrack() {
  Bytes t;
  PutMetaText(t, 0x03, "Bass");
  Put(t, {0x00, 0xC1, 32});  // acoustic bass
  Put(t, {0x00, 0xB1, 7, 100});
  uint32_t rest = 0;
  for (const Note& n : Bass()) {
    PutVarLen(t, rest);
    Put(t, {0x91, n.key, 72});
    PutVarLen(t, n.ticks - kGap);
    Put(t, {0x81, n.key, 64});
    rest = kGap;
  }
  Put(t, {0x00, 0xFF, 0x2F, 0x00});
  return t;
}

}  // namespace demo_song_detail

// The whole file, byte for byte.
inline std::vector<uint8_t> DemoSong() {
  using namespace demo_song_detail;
  Bytes header;
  PutBig(header, 1, 2);  // format 1
  PutBig(header, 3, 2);  // tracks
  PutBig(header, kDivision, 2);
  Bytes song;
  PutChunk(song, "MThd", header);
  PutChunk(song, "MTrk", ConductorTrack());
  PutChunk(song, "MTrk", MelodyTrack());
  PutChunk(song, "MTrk", BassTrack());
  return song;
}

}  // namespace tonquil::tools
