// The interface driver's costs: one MIDI byte to a ready card or MPU-401 (one status
// read and one data write), and a whole detection of the emulated card.
#include <benchmark/benchmark.h>

#include "devices/emulated_card.h"
#include "devices/emulated_mpu.h"
#include "devices/port_bus.h"
#include "interface/input_queue.h"
#include "interface/interface_setup.h"
#include "interface/port_access.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"

namespace {

using namespace tonquil;

// The message handler keeps the raw pointer, so the counter must outlive each device that was
// given this sink. Both benchmarks hold it as a local and call Teardown before it goes out of
// scope.
outputs::MidiSink CountingSink(int64_t* messages) {
  outputs::MidiSink sink;
  sink.name = "none";
  sink.message = [messages](int64_t, const uint8_t*, std::size_t) { ++*messages; };
  sink.silence = [](int64_t) {};
  return sink;
}

// Clears the port devices first, so it can run repeatedly without a Teardown in between, as
// BM_DetectCard does. The devices must be in place before InterfaceInit, which looks for them.
void Detect(const interface::InterfaceOptions& options, const outputs::MidiSink& sink, bool card) {
  devices::RemoveAllPortDevices();
  platform::UseVirtualTime();
  platform::SetExitStep(nullptr);
  if (card) devices::AddEmulatedCard(0, sink);
  devices::AddEmulatedMpu(sink);
  interface::QueueClear();
  interface::ResetPortAccess();
  interface::InterfaceInit(options);
}

void Teardown() {
  platform::SetExitStep(nullptr);
  devices::RemoveEmulatedCards();
  devices::RemoveEmulatedMpu();
  devices::RemoveAllPortDevices();
}

// A note on, note off pair (six bytes) to the interface in use.
void SendNotes(benchmark::State& state, bool card) {
  int64_t messages = 0;
  outputs::MidiSink sink = CountingSink(&messages);
  std::string screen;
  // Set before Detect so that what it prints is captured. The capture is given the address of
  // screen, which therefore has to live until ResetTextOutputForTest.
  platform::CaptureTextOutputForTest(&screen, &screen);
  Detect(interface::InterfaceOptions{.force_mpu = !card}, sink, card);
  for (auto _ : state) {
    // Both messages carry their own status byte, so no pass depends on running status left by the
    // one before.
    for (int16_t b : {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}) interface::InterfaceSend(b);
  }
  // Items are bytes: 1,000 iterations count as 6,000 items.
  state.SetItemsProcessed(state.iterations() * 6);
  state.counters["messages"] = static_cast<double>(messages);
  Teardown();
  platform::ResetTextOutputForTest();
}

void BM_SendByteToCard(benchmark::State& state) { SendNotes(state, true); }
void BM_SendByteToMpu(benchmark::State& state) { SendNotes(state, false); }

void BM_DetectCard(benchmark::State& state) {
  int64_t messages = 0;
  outputs::MidiSink sink = CountingSink(&messages);
  std::string screen;
  platform::CaptureTextOutputForTest(&screen, &screen);
  // The timed work includes removing and adding the devices and resetting virtual time, not
  // InterfaceInit alone.
  for (auto _ : state) Detect(interface::InterfaceOptions{}, sink, true);
  Teardown();
  platform::ResetTextOutputForTest();
}

BENCHMARK(BM_SendByteToCard);
BENCHMARK(BM_SendByteToMpu);
BENCHMARK(BM_DetectCard);

}  // namespace

BENCHMARK_MAIN();
