// The MIDI capture output and the output "none".
#include "outputs/midi_capture_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/file_access.h"
#include "platform/run_time.h"
#include "platform/time_source.h"

namespace tonquil::outputs {

namespace {
// A delta time holds at most 28 bits; a longer pause is bridged with empty text events.
constexpr uint32_t kMaxDelta = 0x0FFFFFFF;

void PutVarLen(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && n < 4);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutDelta(std::vector<uint8_t>& out, uint64_t delta) {
  while (delta > kMaxDelta) {
    PutVarLen(out, kMaxDelta);
    out.insert(out.end(), {0xFF, 0x01, 0x00});
    delta -= kMaxDelta;
  }
  PutVarLen(out, static_cast<uint32_t>(delta));
}

void PutMessage(std::vector<uint8_t>& out, const uint8_t* m, std::size_t n) {
  if (m[0] < 0xF0) {
    out.insert(out.end(), m, m + n);
  } else if (m[0] == 0xF0) {
    out.push_back(0xF0);
    PutVarLen(out, static_cast<uint32_t>(n - 1));
    out.insert(out.end(), m + 1, m + n);
  } else {
    out.push_back(0xF7);
    PutVarLen(out, static_cast<uint32_t>(n));
    out.insert(out.end(), m, m + n);
  }
}

bool WriteAll(int fd, const std::vector<uint8_t>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

constexpr uint8_t kTrackEnd[] = {0x00, 0xFF, 0x2F, 0x00};

// The track's first event: the tempo.
std::vector<uint8_t> TrackStart() {
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03};
  PutBigEndian(track, kCaptureTempoUs, 3);
  return track;
}

std::vector<uint8_t> FileHeader(uint32_t track_length) {
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
  PutBigEndian(file, kCaptureDivision, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBigEndian(file, track_length, 4);
  return file;
}

// Messages are written once they are this much older than the newest: a real-time
// stop drops only what is not yet due (at most the output latency ahead), and the
// events of one play step are put in order before they are written.
constexpr int64_t kWriteBehindNs = 10'000'000'000;
constexpr std::size_t kWriteEvery = 8192;  // messages logged between two writes, at least

struct CaptureFile {
  platform::OutputFile out;
  CaptureLog log;
  bool streams = false;       // the file is written as the run goes on (a seekable one)
  uint64_t track_length = 0;  // bytes of the track written so far
  std::size_t next_write = kWriteEvery;
  int64_t newest_ns = INT64_MIN;
  int error_number = 0;  // of the first failed write
};

void Write(CaptureFile& f, const std::vector<uint8_t>& bytes) {
  if (f.error_number == 0 && !WriteAll(f.out.fd, bytes)) f.error_number = errno != 0 ? errno : EIO;
}

// Writes what the log holds from before before_ns.
void WriteBehind(CaptureFile& f, int64_t before_ns) {
  std::vector<uint8_t> track;
  TakeTrackEvents(f.log, before_ns, track);
  Write(f, track);
  f.track_length += track.size();
  f.next_write = std::max(kWriteEvery, 2 * f.log.entries.size());
}

// The whole file: the rest of the track, its end, and the header with the track's
// length in front; false, with errno, when a write fails.
bool Complete(CaptureFile& f) {
  if (!f.streams) {
    Write(f, CaptureFileBytes(f.log));
  } else {
    WriteBehind(f, INT64_MAX);
    Write(f, std::vector<uint8_t>(std::begin(kTrackEnd), std::end(kTrackEnd)));
    f.track_length += sizeof kTrackEnd;
    const std::vector<uint8_t> header = FileHeader(static_cast<uint32_t>(f.track_length));
    if (f.error_number == 0 && ::pwrite(f.out.fd, header.data(), header.size(), 0) != ssize_t(header.size()))
      f.error_number = errno != 0 ? errno : EIO;
  }
  errno = f.error_number;
  return f.error_number == 0;
}
}  // namespace

void AddCapturedMessage(CaptureLog& log, int64_t time_ns, const uint8_t* bytes, std::size_t n) {
  AddArrivedMessage(log, time_ns, time_ns, bytes, n);
}

void AddArrivedMessage(CaptureLog& log, int64_t due_ns, int64_t arrived_ns, const uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  log.entries.push_back({std::max(due_ns, arrived_ns), log.bytes.size(), n, due_ns});
  log.bytes.insert(log.bytes.end(), bytes, bytes + n);
}

namespace {
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kAllNotesOff = 123;
constexpr std::size_t kSweepMessages = 2 * 16;

bool EndsWithSweep(const CaptureLog& log) {
  if (log.entries.size() < kSweepMessages) return false;
  const std::size_t first = log.entries.size() - kSweepMessages;
  for (std::size_t i = 0; i < kSweepMessages; ++i) {
    const CaptureLog::Entry& e = log.entries[first + i];
    const uint8_t* m = log.bytes.data() + e.offset;
    if (e.length != 3 || m[0] != kControlChange + i % 16 || m[1] != kAllNotesOff || m[2] != 0) return false;
  }
  return true;
}
}  // namespace

void AddSilenceSweep(CaptureLog& log, int64_t time_ns) {
  if (log.entries.empty() || EndsWithSweep(log)) return;  // nothing can be sounding
  for (const CaptureLog::Entry& e : log.entries) time_ns = std::max(time_ns, e.time_ns);
  for (std::size_t i = 0; i < kSweepMessages; ++i) {
    const uint8_t m[] = {static_cast<uint8_t>(kControlChange + i % 16), kAllNotesOff, 0};
    AddCapturedMessage(log, time_ns, m, sizeof m);
  }
}

void DropMessagesAfter(CaptureLog& log, int64_t now_ns) {
  std::erase_if(log.entries, [now_ns](const CaptureLog::Entry& e) { return e.time_ns > now_ns; });
}

void TakeTrackEvents(CaptureLog& log, int64_t before_ns, std::vector<uint8_t>& track) {
  // In the order they are due: the events of one play step are sent track by track,
  // not always in that order. A step that came late delivers them at once, in that
  // order too, each no earlier than the one before it.
  std::vector<CaptureLog::Entry> entries = log.entries;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CaptureLog::Entry& a, const CaptureLog::Entry& b) { return a.due_ns < b.due_ns; });
  if (!log.have_origin && !entries.empty()) {
    log.have_origin = true;
    log.origin_ns = entries.front().time_ns;
  }
  CaptureLog kept;
  kept.have_origin = log.have_origin;
  kept.origin_ns = log.origin_ns;
  uint64_t last_us = log.written_us;
  bool taking = true;  // what is taken is a run from the first, so the order holds
  for (const CaptureLog::Entry& e : entries) {
    taking = taking && e.time_ns < before_ns;
    if (!taking) {
      AddArrivedMessage(kept, e.due_ns, e.time_ns, log.bytes.data() + e.offset, e.length);
      continue;
    }
    int64_t since = e.time_ns - log.origin_ns;
    uint64_t us = since <= 0 ? 0 : static_cast<uint64_t>((since + 500) / 1000);
    if (us < last_us) us = last_us;  // stamps never run backwards in the file
    PutDelta(track, us - last_us);
    last_us = us;
    PutMessage(track, log.bytes.data() + e.offset, e.length);
  }
  kept.written_us = last_us;
  log = std::move(kept);
}

std::vector<uint8_t> CaptureFileBytes(const CaptureLog& log) {
  CaptureLog copy = log;
  std::vector<uint8_t> track = TrackStart();
  TakeTrackEvents(copy, INT64_MAX, track);
  track.insert(track.end(), std::begin(kTrackEnd), std::end(kTrackEnd));
  std::vector<uint8_t> file = FileHeader(static_cast<uint32_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

bool OpenMidiCapture(const std::string& path, bool real_time, MidiSink& sink, std::string& error) {
  auto file = std::make_shared<CaptureFile>();
  std::string reason;
  if (!platform::CreateOutputFile(path, file->out, reason)) {
    error = "cannot create MIDI capture " + path + ": " + reason;
    return false;
  }
  // A file beside its target is written as the run goes on, its header completed at
  // the end; a device or a pipe written in place gets the whole file at the end.
  file->streams = !file->out.temp.empty();
  if (file->streams) {
    Write(*file, FileHeader(0));
    const std::vector<uint8_t> start = TrackStart();
    Write(*file, start);
    file->track_length = start.size();
  }
  sink = MidiSink{};
  sink.name = "capture";
  sink.is_file = !real_time;
  sink.message = [file, real_time](int64_t time_ns, const uint8_t* bytes, std::size_t n) {
    // In real time a message is delivered when it is due, or at once when that has passed.
    AddArrivedMessage(file->log, time_ns, real_time ? platform::MonotonicNanos() : time_ns, bytes, n);
    file->newest_ns = std::max(file->newest_ns, file->log.entries.empty() ? time_ns : file->log.entries.back().time_ns);
    if (file->streams && file->log.have_origin && file->log.entries.size() >= file->next_write)
      WriteBehind(*file, file->newest_ns - kWriteBehindNs);
  };
  sink.drop = [file, real_time](int64_t now_ns) {
    if (real_time) DropMessagesAfter(file->log, now_ns);
  };
  sink.silence = [file, real_time](int64_t time_ns) {
    if (real_time) DropMessagesAfter(file->log, time_ns);
    AddSilenceSweep(file->log, time_ns);
  };
  sink.song_start = [file](int64_t time_ns) {
    file->log.have_origin = true;
    file->log.origin_ns = time_ns;
  };
  sink.receiver_gone = [] { return false; };
  sink.close = [file](int64_t) {
    if (file->out.fd < 0) return;
    std::string why;
    if (!Complete(*file)) {
      why = std::strerror(errno);
      platform::DiscardOutputFile(file->out);
    } else {
      platform::CommitOutputFile(file->out, why);
    }
    if (!why.empty()) platform::RunTimeError("cannot write MIDI capture " + file->out.path + ": " + why);
  };
  sink.discard = [file] { platform::DiscardOutputFile(file->out); };
  return true;
}

MidiSink NoneOutput() {
  MidiSink sink;
  sink.name = "none";
  sink.message = [](int64_t, const uint8_t*, std::size_t) {};
  sink.silence = [](int64_t) {};
  sink.receiver_gone = [] { return false; };
  sink.close = [](int64_t) {};
  return sink;
}

}  // namespace tonquil::outputs
