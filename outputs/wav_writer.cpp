// The WAV writer: RIFF/WAVE with one "fmt " and one "data" chunk, little-endian.
#include "outputs/wav_writer.h"

#include <cerrno>
#include <cstring>

namespace tonquil::outputs {
namespace {

// Writes samples behind a header whose sizes are known only at the end, so the header goes out
// twice: OpenWav writes it for zero frames to hold the first 44 bytes, and FinishWav seeks back
// and overwrites it with the final count. A failed write is remembered in the writer: later writes
// are refused, and FinishWav then discards the output instead of committing it. DiscardWav ends a
// writer without keeping its output.
constexpr std::size_t kHeaderBytes = 44;
// The RIFF size counts the data plus the 36 header bytes after its own field, and must fit 32
// bits: at this limit it is exactly 0xFFFFFFFF.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Call it straight after the failing call, while errno still holds the cause; a later failure,
// such as fclose after a full disk, leaves the first one in place.
void Fail(WavWriter& wav) {
  if (!wav.failed) wav.error_number = errno;
  wav.failed = true;
}

void BuildHeader(const WavWriter& wav, uint8_t (&header)[kHeaderBytes]) {
  const uint32_t block_align = static_cast<uint32_t>(wav.channels) * 2;
  uint64_t data_bytes = wav.frames * block_align;
  if (data_bytes > kMaxDataBytes) data_bytes = kMaxDataBytes;
  std::memcpy(header, "RIFF", 4);
  PutLe(header + 4, static_cast<uint32_t>(data_bytes + kHeaderBytes - 8), 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLe(header + 16, 16, 4);  // fmt chunk size
  PutLe(header + 20, 1, 2);   // PCM
  PutLe(header + 22, static_cast<uint32_t>(wav.channels), 2);
  PutLe(header + 24, static_cast<uint32_t>(wav.sample_rate), 4);
  PutLe(header + 28, static_cast<uint32_t>(wav.sample_rate) * block_align, 4);
  PutLe(header + 32, block_align, 2);
  PutLe(header + 34, 16, 2);  // bits per sample
  std::memcpy(header + 36, "data", 4);
  PutLe(header + 40, static_cast<uint32_t>(data_bytes), 4);
}

}  // namespace

bool OpenWav(WavWriter& wav, const std::string& path, int sample_rate, int channels, std::string& error) {
  wav = WavWriter{};
  wav.path = path;
  wav.sample_rate = sample_rate;
  wav.channels = channels;
  std::string reason;
  if (!platform::CreateOutputFile(path, wav.out, reason)) {
    error = "cannot create " + path + ": " + reason;
    return false;
  }
  wav.file = ::fdopen(wav.out.fd, "wb");
  if (wav.file == nullptr) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    platform::DiscardOutputFile(wav.out);
    return false;
  }
  uint8_t header[kHeaderBytes];
  BuildHeader(wav, header);
  if (std::fwrite(header, 1, kHeaderBytes, wav.file) != kHeaderBytes) Fail(wav);
  return !wav.failed;
}

bool WriteWavFrames(WavWriter& wav, const int16_t* samples, std::size_t frame_count) {
  if (wav.file == nullptr || wav.failed) return false;
  const std::size_t count = frame_count * static_cast<std::size_t>(wav.channels);
  uint8_t bytes[4096];
  std::size_t done = 0;
  while (done < count) {
    std::size_t n = count - done;
    if (n > sizeof bytes / 2) n = sizeof bytes / 2;
    for (std::size_t i = 0; i < n; ++i) {
      // Going through uint16_t and splitting by hand gives low byte first on a host of either byte
      // order: -2 is 0xFFFE, written FE FF.
      const auto v = static_cast<uint16_t>(samples[done + i]);
      bytes[2 * i] = static_cast<uint8_t>(v);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (std::fwrite(bytes, 2, n, wav.file) != n) {
      Fail(wav);
      return false;
    }
    done += n;
  }
  wav.frames += frame_count;
  return true;
}

bool FinishWav(WavWriter& wav, std::string& error) {
  if (wav.file == nullptr) return false;
  uint8_t header[kHeaderBytes];
  BuildHeader(wav, header);
  // The first flush brings out errors of samples still buffered, the last those of the header
  // itself. After an earlier failure the header is left alone.
  if (!wav.failed && (std::fflush(wav.file) != 0 || std::fseek(wav.file, 0, SEEK_SET) != 0 ||
                      std::fwrite(header, 1, kHeaderBytes, wav.file) != kHeaderBytes || std::fflush(wav.file) != 0)) {
    Fail(wav);
  }
  // Closed even after a failure, so the stream is released; an error that shows only here still
  // prevents the commit.
  if (std::fclose(wav.file) != 0) Fail(wav);
  wav.file = nullptr;
  wav.out.fd = -1;  // closed with the stream
  std::string reason;
  if (wav.failed) {
    platform::DiscardOutputFile(wav.out);
    error = "cannot write " + wav.path + ": " + std::strerror(wav.error_number);
    return false;
  }
  if (!platform::CommitOutputFile(wav.out, reason)) {
    error = "cannot write " + wav.path + ": " + reason;
    return false;
  }
  return true;
}

void DiscardWav(WavWriter& wav) {
  if (wav.file != nullptr) std::fclose(wav.file);
  wav.file = nullptr;
  wav.out.fd = -1;
  platform::DiscardOutputFile(wav.out);
}

}  // namespace tonquil::outputs
