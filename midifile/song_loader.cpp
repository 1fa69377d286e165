// The Standard MIDI File loader: the header, then each track chunk into song memory.
#include "midifile/song_loader.h"

#include <new>
#include <optional>

#include "common/text_helpers.h"
#include "common/wrap_arith.h"
#include "midifile/file_reader.h"
#include "platform/file_access.h"
#include "platform/song_memory.h"
#include "platform/text_output.h"
#include "sequencer/run_mode.h"
#include "sequencer/scheduler.h"
#include "sequencer/track_tables.h"

namespace tonquil::midifile {

int16_t LoadStatus = 0;
uint32_t TrackLength = 0;
bool LimitsLifted = false;

namespace {
// The state of the song memory before the current song's first allocation; none at start-up.
std::optional<platform::SongMemoryMark> SongMemoryMark;

constexpr int16_t kMaxFormat = 2;
constexpr uint32_t kMaxTrackLength = 65535;
constexpr uint32_t kLiftedMaxTrackLength = INT32_MAX;  // what a track's Length can count

// The song memory a track takes: its record (rounded up to the arena's alignment, where
// the buffer then starts) and its buffer of length bytes.
uint64_t TrackMemoryNeeded(uint32_t length) {
  constexpr uint64_t align = alignof(std::max_align_t);
  constexpr uint64_t record = (sizeof(sequencer::TrackState) + align - 1) / align * align;
  return record + length;
}
}  // namespace

void ResetSongMemoryMark() { SongMemoryMark.reset(); }

// Frees the previous song's records and buffers; the track table no longer refers to them.
void ReleaseSongMemory() {
  if (!SongMemoryMark) return;
  platform::ReleaseSongMemory(*SongMemoryMark);
  for (sequencer::TrackState*& t : sequencer::Tracks) t = nullptr;
}

// One console line about the song: a limit that refused it or dropped tracks (naming
// the option that lifts it), or the memory that cannot hold it.
void TellAboutSong(const std::string& what) { platform::ConsoleWriteAboutSong(what); }

void ResetForLoad() {
  LoadStatus = 0;
  ReleaseSongMemory();
  platform::SetSongMemoryUnlimited(LimitsLifted);
  SongMemoryMark = platform::TakeSongMemoryMark();
  sequencer::ResetChannelInfo();
  OpenSongFile();
}

void ReadHeader() {
  if (ReadFileText(4) != "MThd") {
    LoadStatus = 2;
    return;
  }
  (void)ReadFileNumber(4);  // the header length: exactly six header bytes are taken whatever it says
  FileFormat = common::To16(ReadFileNumber(2));
  if (FileFormat > kMaxFormat) LoadStatus = 4;
  uint32_t announced = ReadFileNumber(2);
  if (LimitsLifted) {
    TrackCount = static_cast<int32_t>(announced);
    sequencer::MakeRoomForTracks(TrackCount);
  } else {
    // The count is unsigned: a header of 32,768 tracks or more is a count above 32 like
    // any other, not a negative one under which no track would play.
    const uint32_t limit = static_cast<uint32_t>(sequencer::MaxTracks);
    TrackCount = static_cast<int32_t>(announced > limit ? limit : announced);
    if (announced > limit && LoadStatus == 0)
      TellAboutSong(common::GroupedIntText(announced) + " tracks; only the first 32 play; -x plays them all");
  }
  Division = common::To16(ReadFileNumber(2));
  MetricalTiming = Division > 0;
  if (sequencer::PlayMode.Report) {
    platform::WriteNoticeLine();
    platform::WriteNoticeLine("Format " + common::IntText(FileFormat) + "     Tracks " + common::IntText(TrackCount) +
                              "     Division " + common::IntText(Division));
    platform::WriteNoticeLine();
  }
}

// Reads past a chunk that is not a track; stops at the end of the file, so it sets no status.
void SkipChunk() {
  uint32_t n = ReadFileNumber(4);
  for (uint32_t read = 0; read < n && !AtFileEnd; ++read) (void)ReadFileByte();
}

// The record and the buffer of Tracks[CurrentTrack]; false when the song memory refused either.
bool AllocateTrack() {
  void* record = platform::AllocateSongMemory(sizeof(sequencer::TrackState));
  if (record == nullptr) return false;
  sequencer::TrackState* track = new (record) sequencer::TrackState{};
  sequencer::Tracks[sequencer::CurrentTrack] = track;
  track->Length = static_cast<int32_t>(TrackLength);
  track->Data = static_cast<uint8_t*>(platform::AllocateSongMemory(TrackLength));
  return track->Data != nullptr;
}

void ReadTrack() {
  if (LoadStatus != 0) return;
  while (!AtFileEnd) {
    if (ReadFileText(4) == "MTrk") break;
    SkipChunk();
  }
  if (AtFileEnd) {
    LoadStatus = 5;
    return;
  }
  TrackLength = ReadFileNumber(4);
  if (sequencer::PlayMode.Report) {
    platform::WriteNoticeLine("Reading track " + common::IntText(sequencer::CurrentTrack) +
                              ", length = " + std::to_string(TrackLength));
  }
  const std::string track_text = "track " + std::to_string(sequencer::CurrentTrack);
  // The memory test comes first, so a track the memory cannot hold gives 7 even when it is too long.
  if (platform::SongMemoryAvailable() < TrackMemoryNeeded(TrackLength)) {
    LoadStatus = 7;
    TellAboutSong(track_text + " needs " + common::GroupedIntText(TrackMemoryNeeded(TrackLength)) +
                  " bytes, more than the song memory of " + common::GroupedIntText(platform::SongMemoryBudget) +
                  " bytes has left; -x lifts the limit");
    return;
  }
  if (TrackLength > (LimitsLifted ? kLiftedMaxTrackLength : kMaxTrackLength)) {
    LoadStatus = 8;
    if (LimitsLifted) {
      TellAboutSong(track_text + " is " + common::GroupedIntText(TrackLength) + " bytes long; a track holds at most " +
                    common::GroupedIntText(kLiftedMaxTrackLength) + " bytes");
    } else {
      TellAboutSong(track_text + " is " + common::GroupedIntText(TrackLength) + " bytes long; -x lifts the limit");
    }
    return;
  }
  // With the limits lifted a length field can ask for 2 GB: a track that runs past the
  // file's end fails as its reading would ("Unexpected end of file") without taking
  // memory for bytes that are not there.
  if (LimitsLifted && TrackLength > SongBytesLeft()) {
    LoadStatus = 3;
    return;
  }
  if (!AllocateTrack()) {
    LoadStatus = 7;
    if (LimitsLifted)
      TellAboutSong(track_text + ": the machine's memory cannot hold its " + common::GroupedIntText(TrackLength) +
                    " bytes");
    return;
  }
  ReadFileBytes(sequencer::Tracks[sequencer::CurrentTrack]->Data, TrackLength);
}

std::string SongFileToOpen(const std::string& name) {
  return FileExists(name) ? name : name + DefaultExtension;  // whatever the name already ends in
}

bool SongFileUnreadable(const std::string& name, std::string& tried, std::string& why) {
  for (const std::string& candidate : {name, name + DefaultExtension}) {
    why = platform::WhyNotReadable(candidate);
    if (!why.empty()) {
      tried = candidate;
      return true;
    }
  }
  return false;
}

int16_t LoadSong(std::string& name) {
  name = SongFileToOpen(name);
  SongFileName = name;
  platform::SetConsoleSong(name);
  ResetForLoad();
  if (LoadStatus == 0) {
    ReadHeader();
    if (LoadStatus == 0) {
      // CurrentTrack keeps the last number afterwards: message 5 names it.
      for (int32_t i = 1; i <= TrackCount; ++i) {
        sequencer::CurrentTrack = i;
        ReadTrack();
      }
    }
  }
  CloseSongFile();  // the load may stop before the file's end
  if (LoadStatus == 0) {
    for (int32_t i = 1; i <= TrackCount; ++i) sequencer::TrackChannels[i] = 0;
    sequencer::FindStartingTempo();
  }
  return LoadStatus;
}

std::string StatusText(int16_t code) {
  switch (code) {
    case 0:
      return "No error";
    case 1:
      return "File not found";
    case 2:
      return "Not MIDI File format";
    case 3:
      return "Unexpected end of file";
    case 4:
      return "Format " + common::IntText(FileFormat) + " not supported";
    case 5:
      return "Track " + common::IntText(sequencer::CurrentTrack) + " not found";
    case 6:
      return "I/O error reading file";
    case 7:
      return "Not enough memory";
    case 8:
      return "Track too long";
    default:
      return "Unknown error #" + common::IntText(code);
  }
}

}  // namespace tonquil::midifile
