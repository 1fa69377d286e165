// What the play loop pays on every pass for the platform's services: a clock reading
// (the 10-µs clock on the monotonic clock), the key test, and a wait whose deadline
// has already passed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "clock/micro_clock.h"
#include "platform/keyboard.h"
#include "platform/run_time.h"
#include "platform/time_source.h"

namespace {

using namespace tonquil;

// Standard input becomes an open, empty pipe: a keyboard with no key waiting.
struct QuietKeyboard {
  int saved = ::dup(0);
  int fds[2] = {-1, -1};
  QuietKeyboard() {
    if (::pipe(fds) == 0) ::dup2(fds[0], 0);
    platform::UseTestKeyboard(false);
    platform::InitKeyboard();
  }
  ~QuietKeyboard() {
    ::dup2(saved, 0);
    ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

void BM_ReadClock(benchmark::State& state) {
  platform::UseSystemTime();
  platform::SetExitStep(nullptr);
  clock::InitClock();
  clock::StartClock();
  for (auto _ : state) benchmark::DoNotOptimize(clock::ReadClock());
  clock::StopClock();
  platform::SetExitStep(nullptr);
}
BENCHMARK(BM_ReadClock);

void BM_KeyPressed(benchmark::State& state) {
  QuietKeyboard keyboard;
  for (auto _ : state) benchmark::DoNotOptimize(platform::KeyPressed());
}
BENCHMARK(BM_KeyPressed);

void BM_WaitPastDeadline(benchmark::State& state) {
  QuietKeyboard keyboard;
  platform::UseSystemTime();
  for (auto _ : state) benchmark::DoNotOptimize(platform::WaitForKeyUntil(0));
}
BENCHMARK(BM_WaitPastDeadline);

}  // namespace

BENCHMARK_MAIN();
