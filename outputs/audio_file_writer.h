// Audio files through libsndfile: WAV (RF64 past 4 GiB), FLAC, Ogg Vorbis, Opus, MP3
// and AIFF, chosen by the file's extension or by name, to a file or to a pipe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_access.h"

namespace tonquil::outputs {

// The rates a render may have, in Hz, and the default.
constexpr int kMinRenderRate = 22050;
constexpr int kMaxRenderRate = 192000;
constexpr int kDefaultRenderRate = 44100;

struct AudioFileSettings {
  std::string path;     // "-": standard output
  std::string format;   // a format's name (wav, flac, ogg, opus, mp3, aiff); empty: by path
  std::string bits;     // "16", "24" or "32f"; empty: the format's own (16 where it has one)
  int sample_rate = 0;  // 0: the format's own default (Opus 48000, the others kDefaultRenderRate)
  int channels = 2;
};

// The rate the file is written at.
int AudioFileRate(const AudioFileSettings& settings);

// Where the encoded bytes go; filled in by OpenAudioFile.
enum class AudioSinkKind {
  kFile,        // a seekable file: the header is completed at the end
  kStream,      // a pipe: written straight through, the header's sizes left open
  kHeaderOnly,  // tests: the first bytes are kept, the rest only counted
};

struct AudioFileWriter {
  void* handle = nullptr;  // libsndfile's
  AudioSinkKind kind = AudioSinkKind::kFile;
  platform::OutputFile out;  // a file: written beside path, renamed into place by FinishAudioFile
  int fd = -1;
  std::string path;         // as the user named it ("-" is "standard output")
  std::string name;         // for messages
  std::string head;         // kHeaderOnly: the bytes written within the first kKeptHeadBytes
  int64_t position = 0;     // the library's position in the file
  int64_t length = 0;       // the file's length so far
  bool wav_stream = false;  // a WAV on a pipe: the sizes in its header say "to the end"
  bool wav_file = false;    // a WAV in a file
  bool failed = false;
  int error_number = 0;  // errno of the first failed write
  int channels = 0;
  bool pcm16 = false;        // 16-bit samples, rounded by WriteAudioFrames
  std::vector<int16_t> pcm;  // their buffer
  uint64_t frames = 0;       // frames written so far
};

// The format settings, checked without writing anything: false, with a one-line
// reason, for an unknown format name, a bit depth the format has not, a rate outside
// kMinRenderRate..kMaxRenderRate, or a format the installed libsndfile cannot write.
bool CheckAudioFileSettings(const AudioFileSettings& settings, std::string& error);

// A console line when --format names another format than the file name's ending
// does (the file is written as --format says); empty otherwise.
std::string FormatAgainstName(const AudioFileSettings& settings);

// Creates the file (under a temporary name beside it until it is finished; in place
// for a device or a pipe) or takes standard output, and writes the header. False, with
// a one-line reason in error, when it cannot.
bool OpenAudioFile(AudioFileWriter& writer, const AudioFileSettings& settings, std::string& error);
// Appends frames of interleaved samples, full scale 1.0 (louder ones are clipped).
// False once a write has failed.
bool WriteAudioFrames(AudioFileWriter& writer, const float* samples, std::size_t frame_count);
// Completes the header, closes the file and puts it in place of any older one. False,
// with "cannot write PATH: reason" in error, on any failure since opening; the older
// file then stays.
bool FinishAudioFile(AudioFileWriter& writer, std::string& error);
// Closes the file and removes it: path stays as it was (a run that played nothing).
void DiscardAudioFile(AudioFileWriter& writer);
// True when the first failure was a pipe whose reader has gone.
bool AudioReaderGone(const AudioFileWriter& writer);

// The formats' names that the installed libsndfile can write, for messages and --help.
std::string WritableAudioFormats();

// Tests: the file is not written; the first bytes are kept in writer.head and the
// rest counted, so that a file of any size can be made in memory.
constexpr std::size_t kKeptHeadBytes = 4096;
bool OpenAudioFileHeaderOnlyForTest(AudioFileWriter& writer, const AudioFileSettings& settings, std::string& error);
// Tests: the format of this name counts as one the installed libsndfile cannot write
// (as MP3 is for one built without it); empty: none.
void SetUnwritableFormatForTest(const std::string& name);

}  // namespace tonquil::outputs
