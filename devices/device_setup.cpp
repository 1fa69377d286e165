// The devices on the bus and the outputs they feed, and the exit step that closes them.
#include "devices/device_setup.h"

#include "devices/due_time.h"
#include "devices/emulated_card.h"
#include "devices/emulated_mpu.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace tonquil::devices {

namespace {
bool g_offline = false;
platform::ExitStep g_saved_exit_step = nullptr;

// Runs last of all, after the interface driver has reset the hardware: nothing is
// left sounding, every file is finished.
void DeviceExitStep() {
  platform::SetExitStep(g_saved_exit_step);
  SetDropHandler(nullptr);
  RemoveEmulatedCards();
  RemoveEmulatedMpu();
  outputs::CloseOutputs();
}

// True when the interface driver will play through a device on the bus, which takes
// every byte at once. Otherwise (-r with no MPU-401, or at another port) it busy-waits
// a full time-out for every byte, which must never run at a real-time priority.
bool PlayThroughEmulatedDevice(const outputs::OutputOptions& o) {
  if (!o.mpu_forced && (EmulatedCardPresent(0) || EmulatedCardPresent(1))) return true;
  return EmulatedMpuPresent() && o.mpu_port == kMpuBase;
}
}  // namespace

void SetUpDevicesAndOutputs(const outputs::OutputOptions& o, bool plays_nothing) {
  g_offline = false;
  g_saved_exit_step = platform::CurrentExitStep();
  platform::SetExitStep(DeviceExitStep);
  outputs::OpenOutputs(o, plays_nothing);

  const outputs::MidiSink card = outputs::CardSink();
  if (!o.no_card) AddEmulatedCard(0, card);
  if (o.second_unit) AddEmulatedCard(1, card);
  if (outputs::MpuHasOutputs()) AddEmulatedMpu(outputs::MpuSink());

  // A run whose interface never answers waits out a time-out for every byte; on the
  // virtual clock those waits would never end, so such a run keeps real time.
  if (outputs::EveryOutputIsAFile() && PlayThroughEmulatedDevice(o)) {
    platform::UseVirtualTime(platform::GetTimeOfDay());
    g_offline = true;
  }
  // A capture is offline only while every output is a file: with the synthesizer
  // sounding, the song takes as long as it lasts.
  if (!g_offline && !o.capture_path.empty() && !o.capture_real_time && !o.soundfont.empty() && o.wav_path.empty())
    platform::ConsoleWrite("-m plays in real time: the card's synthesizer sounds (-f); -w renders offline\n");
  // Offline, every message is rendered at exactly its due time.
  SetOutputLatency(g_offline ? 0 : int64_t{o.latency_ms} * 1'000'000);
  SetDropHandler(outputs::DropEveryOutput);
}

bool OfflineRun() { return g_offline; }

bool RealTimePriorityHelps(const outputs::OutputOptions& options, bool plays_nothing) {
  if (g_offline || plays_nothing) return false;
  return outputs::AnOutputPlaysAsItGoes() && PlayThroughEmulatedDevice(options);
}

void ResetDevicesAndOutputsForTest() {
  RemoveEmulatedCards();
  RemoveEmulatedMpu();
  outputs::ForgetOutputsForTest();
  g_offline = false;
  g_saved_exit_step = nullptr;
  SetDropHandler(nullptr);
  SetOutputLatency(0);
}

}  // namespace tonquil::devices
