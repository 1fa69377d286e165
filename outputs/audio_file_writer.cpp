// Audio files through libsndfile, which is opened only when a file is written (a scan
// or a play never maps it).
#include "outputs/audio_file_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/rounding.h"
#include "outputs/sndfile_library.h"
#include "platform/run_time.h"

namespace tonquil::outputs {
namespace {

struct FormatRow {
  const char* name;
  const char* title;           // for messages
  const char* extensions[2];   // as a file's name ends, lower case
  int major;                   // libsndfile's container
  int lossy;                   // the codec of a lossy format; 0: PCM at bits
  bool pcm16, pcm24, float32;  // the bit depths it holds
  bool streams;                // can be written to a pipe
  const int* rates;            // the sample rates it holds, ending in 0; null: any
  int default_rate;
};
constexpr int kOpusRates[] = {24000, 48000, 0};
constexpr int kMp3Rates[] = {22050, 24000, 32000, 44100, 48000, 0};
// WAV files are written as RF64, which libsndfile writes as plain WAV while the data
// stays within 4 GiB; a pipe gets plain WAV.
constexpr FormatRow kFormats[] = {
    {"wav", "WAV", {".wav", ".wave"}, SF_FORMAT_RF64, 0, true, true, true, true, nullptr, kDefaultRenderRate},
    {"flac", "FLAC", {".flac", nullptr}, SF_FORMAT_FLAC, 0, true, true, false, true, nullptr, kDefaultRenderRate},
    {"ogg",
     "Ogg Vorbis",
     {".ogg", ".oga"},
     SF_FORMAT_OGG,
     SF_FORMAT_VORBIS,
     false,
     false,
     false,
     true,
     nullptr,
     kDefaultRenderRate},
    {"opus", "Opus", {".opus", nullptr}, SF_FORMAT_OGG, SF_FORMAT_OPUS, false, false, false, true, kOpusRates, 48000},
    {"mp3",
     "MP3",
     {".mp3", nullptr},
     SF_FORMAT_MPEG,
     SF_FORMAT_MPEG_LAYER_III,
     false,
     false,
     false,
     true,
     kMp3Rates,
     kDefaultRenderRate},
    {"aiff", "AIFF", {".aiff", ".aif"}, SF_FORMAT_AIFF, 0, true, true, true, false, nullptr, kDefaultRenderRate},
};

std::string RateList(const int* rates) {
  std::string list;
  for (const int* r = rates; *r != 0; ++r) list += (list.empty() ? "" : r[1] == 0 ? " or " : ", ") + std::to_string(*r);
  return list;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The format a name asks for: by --format's name, else by the path's extension; WAV
// for a name with none of the extensions (standard output, /dev/null, "take").
const FormatRow* FormatFor(const AudioFileSettings& s) {
  if (!s.format.empty()) {
    for (const FormatRow& row : kFormats)
      if (Lower(s.format) == row.name) return &row;
    return nullptr;
  }
  const std::string path = Lower(s.path);
  for (const FormatRow& row : kFormats)
    for (const char* ext : row.extensions)
      if (ext != nullptr && path.size() > std::strlen(ext) && path.ends_with(ext)) return &row;
  return &kFormats[0];
}

std::string FormatNames() {
  std::string names;
  for (const FormatRow& row : kFormats) names += std::string(names.empty() ? "" : ", ") + row.name;
  return names;
}

// libsndfile's format code for the settings, or 0 with the reason in error.
int FormatCode(const AudioFileSettings& s, const FormatRow& row, bool stream, std::string& error) {
  int subtype = row.lossy;
  if (row.lossy != 0) {
    if (!s.bits.empty()) {
      error = "--bits " + s.bits + ": " + row.title + " has no bit depth; --bits is for wav, flac and aiff";
      return 0;
    }
  } else if (s.bits.empty() || s.bits == "16") {
    subtype = SF_FORMAT_PCM_16;
  } else if (s.bits == "24" && row.pcm24) {
    subtype = SF_FORMAT_PCM_24;
  } else if (s.bits == "32f" && row.float32) {
    subtype = SF_FORMAT_FLOAT;
  } else {
    error = "--bits " + s.bits + ": " + row.title + " holds " + (row.float32 ? "16, 24 or 32f" : "16 or 24");
    return 0;
  }
  const int major = (stream && row.major == SF_FORMAT_RF64) ? SF_FORMAT_WAV : row.major;
  return major | subtype;
}

std::string g_unwritable_for_test;  // a format's name that counts as one libsndfile cannot write

bool Writable(const FormatRow& row, int rate) {
  if (row.name == g_unwritable_for_test) return false;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = row.major | (row.lossy != 0 ? row.lossy : SF_FORMAT_PCM_16);
  return sf_format_check(&info) != 0;
}

// --- The library's view of the file: a virtual file over a descriptor, a pipe or memory.

AudioFileWriter* Of(void* user) { return static_cast<AudioFileWriter*>(user); }

sf_count_t FileLength(void* user) { return Of(user)->length; }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  AudioFileWriter& w = *Of(user);
  const int64_t base = whence == SEEK_CUR ? w.position : whence == SEEK_END ? w.length : 0;
  if (base + offset < 0) return -1;
  w.position = base + offset;
  return w.position;
}

sf_count_t Tell(void* user) { return Of(user)->position; }

sf_count_t Read(void* to, sf_count_t count, void* user) {
  AudioFileWriter& w = *Of(user);
  if (w.kind != AudioSinkKind::kFile || count <= 0) return 0;
  const ssize_t n = ::pread(w.fd, to, static_cast<std::size_t>(count), w.position);
  if (n <= 0) return 0;
  w.position += n;
  return n;
}

void Fail(AudioFileWriter& w, int error_number) {
  if (!w.failed) w.error_number = error_number;
  w.failed = true;
}

// A WAV header on a pipe cannot be completed at the end: its RIFF and data sizes say
// "unknown, to the end of the stream", as readers of streamed WAV expect.
void OpenWavSizes(uint8_t* header, std::size_t n) {
  if (n < 12 || std::memcmp(header, "RIFF", 4) != 0) return;
  std::memset(header + 4, 0xFF, 4);
  for (std::size_t at = 12; at + 8 <= n;) {
    const uint32_t size =
        header[at + 4] | (header[at + 5] << 8) | (header[at + 6] << 16) | (static_cast<uint32_t>(header[at + 7]) << 24);
    if (std::memcmp(header + at, "data", 4) == 0) {
      std::memset(header + at + 4, 0xFF, 4);
      return;
    }
    at += 8 + size + (size & 1);
  }
}

// True when the pipe can take more; false when a signal is pending: a pipe whose reader
// does not read must not hold up a stop, and what it cannot take then is dropped.
bool PipeReady(int fd) {
  if (platform::SecondSignalPending()) platform::EndAtOnceOnSecondSignal();
  struct pollfd p = {fd, POLLOUT, 0};
  while (platform::SignalPending() == 0) {
    if (platform::PollUnlessSignal(&p, 1, -1) > 0) return true;
  }
  return ::poll(&p, 1, 0) > 0;
}

bool WriteAll(AudioFileWriter& w, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    const bool pipe = w.kind == AudioSinkKind::kStream;
    if (pipe && !PipeReady(w.fd)) return false;
    const std::size_t most = pipe && n > PIPE_BUF ? PIPE_BUF : n;  // what a writable pipe takes at once
    const ssize_t done = pipe ? ::write(w.fd, p, most) : ::pwrite(w.fd, p, most, w.position);
    if (done < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (done <= 0) {
      Fail(w, done < 0 ? errno : EIO);
      return false;
    }
    p += done;
    n -= static_cast<std::size_t>(done);
    w.position += done;
  }
  return true;
}

sf_count_t Write(const void* from, sf_count_t count, void* user) {
  AudioFileWriter& w = *Of(user);
  if (count <= 0) return 0;
  const auto n = static_cast<std::size_t>(count);
  const auto* bytes = static_cast<const uint8_t*>(from);
  switch (w.kind) {
    case AudioSinkKind::kFile:
      if (w.failed || !WriteAll(w, bytes, n)) return w.failed ? 0 : count;
      break;
    case AudioSinkKind::kStream:
      // Only what continues the stream is written; the library's rewrites of its
      // header at the end cannot reach a pipe.
      if (w.position == w.length && !w.failed) {
        if (w.position == 0 && w.wav_stream) {
          std::string header(reinterpret_cast<const char*>(bytes), n);
          OpenWavSizes(reinterpret_cast<uint8_t*>(header.data()), n);
          if (!WriteAll(w, reinterpret_cast<const uint8_t*>(header.data()), n)) return 0;
        } else if (!WriteAll(w, bytes, n)) {
          return w.failed ? 0 : count;
        }
        w.length = w.position;
        return count;
      }
      w.position += count;
      break;
    case AudioSinkKind::kHeaderOnly:
      if (w.position < static_cast<int64_t>(kKeptHeadBytes)) {
        const auto at = static_cast<std::size_t>(w.position);
        const std::size_t kept = std::min(n, kKeptHeadBytes - at);
        if (w.head.size() < at + kept) w.head.resize(at + kept);
        w.head.replace(at, kept, reinterpret_cast<const char*>(bytes), kept);
      }
      w.position += count;
      break;
  }
  if (w.position > w.length) w.length = w.position;
  return count;
}

SF_VIRTUAL_IO g_io = {FileLength, Seek, Read, Write, Tell};

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A WAV that stayed within 4 GiB is written by libsndfile as RIFF with the room for
// RF64's sizes kept in a JUNK chunk and an extensible "fmt " chunk. Two fixes to its
// header: the RIFF size covers the whole file (libsndfile leaves it short for a file
// with no frames), and 16-bit PCM gets the plain 16-byte "fmt " that every reader takes
// (some take no extensible one), the rest of the old chunk becoming a JUNK chunk.
void FinishWavHeader(AudioFileWriter& w) {
  constexpr std::size_t kHead = 128;  // RIFF, WAVE, JUNK (36 bytes) and "fmt " (48) fit
  uint8_t head[kHead];
  const std::size_t n = w.length < static_cast<int64_t>(kHead) ? static_cast<std::size_t>(w.length) : kHead;
  if (n < 12 || w.length - 8 > 0xFFFFFFFF || ::pread(w.fd, head, n, 0) != static_cast<ssize_t>(n) ||
      std::memcmp(head, "RIFF", 4) != 0)
    return;
  PutLe32(head + 4, static_cast<uint32_t>(w.length - 8));
  for (std::size_t at = 12; at + 48 <= n;) {
    const uint32_t size =
        head[at + 4] | (head[at + 5] << 8) | (head[at + 6] << 16) | (static_cast<uint32_t>(head[at + 7]) << 24);
    if (std::memcmp(head + at, "fmt ", 4) == 0) {
      constexpr uint8_t kExtensible[] = {0xFE, 0xFF};
      if (w.pcm16 && size == 40 && std::memcmp(head + at + 8, kExtensible, 2) == 0) {
        PutLe32(head + at + 4, 16);
        head[at + 8] = 1;  // PCM
        head[at + 9] = 0;
        std::memcpy(head + at + 24, "JUNK", 4);
        PutLe32(head + at + 28, 16);
        std::memset(head + at + 32, 0, 16);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (::pwrite(w.fd, head, n, 0) != static_cast<ssize_t>(n)) Fail(w, errno);
}

bool StartLibrary(AudioFileWriter& w, const AudioFileSettings& s, std::string& error) {
  const FormatRow* row = FormatFor(s);
  SF_INFO info{};
  info.samplerate = AudioFileRate(s);
  info.channels = s.channels;
  info.format = FormatCode(s, *row, w.kind == AudioSinkKind::kStream, error);
  if (info.format == 0) return false;
  if (w.kind == AudioSinkKind::kStream && !row->streams) {
    error = "cannot write " + w.name + ": " + row->title + " cannot be written to a pipe; use " +
            "--format wav, flac, ogg, opus or mp3";
    return false;
  }
  w.wav_stream = w.kind == AudioSinkKind::kStream && row->major == SF_FORMAT_RF64;
  w.wav_file = w.kind == AudioSinkKind::kFile && row->major == SF_FORMAT_RF64;
  w.pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  w.channels = s.channels;
  w.handle = sf_open_virtual(&g_io, SFM_WRITE, &info, &w);
  if (w.handle == nullptr) {
    error = "cannot write " + w.name + ": " + (w.failed ? std::strerror(w.error_number) : sf_strerror(nullptr));
    return false;
  }
  auto* file = static_cast<SNDFILE*>(w.handle);
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  return true;
}

}  // namespace

std::string FormatAgainstName(const AudioFileSettings& settings) {
  const FormatRow* asked = settings.format.empty() ? nullptr : FormatFor(settings);
  if (asked == nullptr) return "";
  const std::string path = Lower(settings.path);
  for (const FormatRow& row : kFormats)
    for (const char* ext : row.extensions)
      if (ext != nullptr && &row != asked && path.size() > std::strlen(ext) && path.ends_with(ext))
        return settings.path + " gets " + asked->title + " data (--format " + settings.format +
               "), though its name ends in " + settings.path.substr(settings.path.size() - std::strlen(ext));
  return "";
}

int AudioFileRate(const AudioFileSettings& s) {
  if (s.sample_rate != 0) return s.sample_rate;
  const FormatRow* row = FormatFor(s);
  return row != nullptr ? row->default_rate : kDefaultRenderRate;
}

bool CheckAudioFileSettings(const AudioFileSettings& s, std::string& error) {
  const int rate = AudioFileRate(s);
  if (rate < kMinRenderRate || rate > kMaxRenderRate) {
    error = "--rate " + std::to_string(rate) + ": the rate is " + std::to_string(kMinRenderRate) + " to " +
            std::to_string(kMaxRenderRate) + " Hz";
    return false;
  }
  const FormatRow* row = FormatFor(s);
  if (row == nullptr) {
    error = "--format " + s.format + ": the formats are " + FormatNames();
    return false;
  }
  bool listed = row->rates == nullptr;
  for (const int* r = row->rates; r != nullptr && *r != 0; ++r) listed = listed || *r == rate;
  if (!listed) {
    error = "--rate " + std::to_string(rate) + ": " + row->title + " holds " + RateList(row->rates) + " Hz";
    return false;
  }
  if (FormatCode(s, *row, false, error) == 0) return false;
  if (!LoadSndfile(error)) return false;
  if (!Writable(*row, rate)) {
    error = std::string("the installed libsndfile cannot write ") + row->title + " at " + std::to_string(rate) +
            " Hz; it writes " + WritableAudioFormats();
    return false;
  }
  return true;
}

bool OpenAudioFile(AudioFileWriter& w, const AudioFileSettings& s, std::string& error) {
  w = AudioFileWriter{};
  if (!CheckAudioFileSettings(s, error)) return false;
  w.path = s.path;
  w.name = s.path == "-" ? "standard output" : s.path;
  int64_t start = 0;
  if (s.path == "-") {
    if (::isatty(1)) {
      error = "-w- writes the render to standard output, which is a terminal: pipe it into a program or name a file";
      return false;
    }
    w.fd = 1;
    start = ::lseek(1, 0, SEEK_CUR);
    // A file opened for appending cannot have its header completed in place.
    const int flags = ::fcntl(1, F_GETFL);
    w.kind = (start == 0 && flags >= 0 && (flags & O_APPEND) == 0) ? AudioSinkKind::kFile : AudioSinkKind::kStream;
  } else {
    std::string reason;
    if (!platform::CreateOutputFile(s.path, w.out, reason)) {
      error = "cannot create " + s.path + ": " + reason;
      return false;
    }
    w.fd = w.out.fd;
    w.kind = ::lseek(w.fd, 0, SEEK_CUR) == 0 ? AudioSinkKind::kFile : AudioSinkKind::kStream;
  }
  if (!StartLibrary(w, s, error)) {
    platform::DiscardOutputFile(w.out);
    return false;
  }
  return true;
}

bool OpenAudioFileHeaderOnlyForTest(AudioFileWriter& w, const AudioFileSettings& s, std::string& error) {
  w = AudioFileWriter{};
  if (!CheckAudioFileSettings(s, error)) return false;
  w.kind = AudioSinkKind::kHeaderOnly;
  w.name = s.path;
  return StartLibrary(w, s, error);
}

bool WriteAudioFrames(AudioFileWriter& w, const float* samples, std::size_t frame_count) {
  if (w.handle == nullptr || w.failed) return false;
  const auto n = static_cast<sf_count_t>(frame_count);
  auto* file = static_cast<SNDFILE*>(w.handle);
  sf_count_t done;
  if (w.pcm16) {
    // 16 bits are rounded here, each sample to the nearest of 32767 steps a side.
    const std::size_t count = frame_count * static_cast<std::size_t>(w.channels);
    if (w.pcm.size() < count) w.pcm.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const float x = samples[i] > 1.0f ? 1.0f : (samples[i] < -1.0f ? -1.0f : samples[i]);
      w.pcm[i] = static_cast<int16_t>(common::RoundHalfEven(x * 32767.0f));
    }
    done = sf_writef_short(file, w.pcm.data(), n);
  } else {
    done = sf_writef_float(file, samples, n);
  }
  w.frames += static_cast<uint64_t>(done < 0 ? 0 : done);
  if (done != n) Fail(w, w.error_number != 0 ? w.error_number : EIO);
  return !w.failed;
}

bool FinishAudioFile(AudioFileWriter& w, std::string& error) {
  if (w.handle == nullptr) return false;
  const std::string library_error = sf_strerror(static_cast<SNDFILE*>(w.handle));
  if (sf_close(static_cast<SNDFILE*>(w.handle)) != 0 && !w.failed) Fail(w, EIO);
  w.handle = nullptr;
  if (!w.failed && w.kind == AudioSinkKind::kFile && w.wav_file) FinishWavHeader(w);
  if (w.failed) {
    platform::DiscardOutputFile(w.out);
    error = "cannot write " + w.name + ": " +
            (w.error_number != EIO || library_error.empty() ? std::strerror(w.error_number) : library_error);
    return false;
  }
  std::string reason;
  if (w.out.fd >= 0 && !platform::CommitOutputFile(w.out, reason)) {
    error = "cannot write " + w.name + ": " + reason;
    return false;
  }
  return true;
}

void DiscardAudioFile(AudioFileWriter& w) {
  if (w.handle != nullptr) sf_close(static_cast<SNDFILE*>(w.handle));
  w.handle = nullptr;
  platform::DiscardOutputFile(w.out);
}

bool AudioReaderGone(const AudioFileWriter& w) { return w.failed && w.error_number == EPIPE; }

std::string WritableAudioFormats() {
  std::string error;
  const bool loaded = LoadSndfile(error);
  std::string names;
  for (const FormatRow& row : kFormats)
    if (loaded && Writable(row, kDefaultRenderRate)) names += std::string(names.empty() ? "" : ", ") + row.name;
  return names.empty() ? "none" : names;
}

void SetUnwritableFormatForTest(const std::string& name) { g_unwritable_for_test = name; }

}  // namespace tonquil::outputs
