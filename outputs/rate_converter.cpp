// Sample-rate conversion on libsoxr's streaming interface.
#include "outputs/rate_converter.h"

#include "outputs/soxr_library.h"

namespace tonquil::outputs {
namespace {

constexpr std::size_t kRoomFrames = 4096;  // the output grows by this much while the library fills it

// Runs the library until it has taken every frame given and has no more to give
// (frames == nullptr: the flush at the end).
void Drain(RateConverter& c, const float* frames, std::size_t frame_count) {
  const auto channels = static_cast<std::size_t>(c.channels);
  auto* soxr = static_cast<soxr_t>(c.handle);
  c.out.clear();
  std::size_t taken = 0, made = 0;
  for (;;) {
    c.out.resize((made + kRoomFrames) * channels);
    std::size_t took = 0, gave = 0;
    soxr_process(soxr, frames == nullptr ? nullptr : frames + taken * channels, frame_count - taken, &took,
                 c.out.data() + made * channels, kRoomFrames, &gave);
    taken += took;
    made += gave;
    if (taken == frame_count && gave < kRoomFrames) break;
  }
  c.out.resize(made * channels);
}

}  // namespace

bool StartRateConverter(RateConverter& c, double from_hz, double to_hz, int channels, std::string& error) {
  StopRateConverter(c);
  if (!LoadSoxr(error)) return false;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // the render's own thread
  soxr_error_t failure = nullptr;
  soxr_t soxr = soxr_create(from_hz, to_hz, static_cast<unsigned>(channels), &failure, &io, &quality, &runtime);
  if (soxr == nullptr || failure != nullptr) {
    if (soxr != nullptr) soxr_delete(soxr);
    error = std::string("cannot convert the sample rate: ") + soxr_strerror(failure);
    return false;
  }
  c.handle = soxr;
  c.channels = channels;
  return true;
}

void ConvertRate(RateConverter& c, const float* frames, std::size_t frame_count) { Drain(c, frames, frame_count); }

void FinishRateConverter(RateConverter& c) {
  Drain(c, nullptr, 0);
  StopRateConverter(c);
}

void StopRateConverter(RateConverter& c) {
  if (c.handle != nullptr) soxr_delete(static_cast<soxr_t>(c.handle));
  c.handle = nullptr;
}

}  // namespace tonquil::outputs
