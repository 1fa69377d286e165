// The program's run time: the chain of exit steps, run-time errors and signals.
//
// Each subsystem that must restore something links one exit step: it saves the step
// that is current, makes its own current, and when called first makes the saved one
// current again, then does its work. RunExitSteps calls the current step until none
// is left, so the steps run newest first, each once.
//
// Signals: every signal whose default would end the process (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF; one that was
// ignored at start stays ignored) is only recorded by its handler; the
// program acts on them at its safe points (the play loop stops as for a key;
// ActOnSignal elsewhere). A second signal while the program is stopping means "end
// now": every platform wait and write gives up at once, the next one ends the program
// through the exit steps, and a watchdog ends the process (after restoring the
// terminal) should the exit steps themselves not finish within WatchdogMs.
#pragma once
#include <cstdint>
#include <string>

struct pollfd;

namespace tonquil::platform {

using ExitStep = void (*)();

ExitStep CurrentExitStep();
void SetExitStep(ExitStep step);
// Runs the chain (once; a second call finds it empty). A step may itself end the
// program (a run-time error); the steps after it still run.
void RunExitSteps();
// True once the program has begun to end (ExitProgram or RunTimeError).
bool ProgramEnding();

// Ends the program: the exit steps, the last text flushed, then exit with the code.
// A failed write of that text is reported on stderr and makes a code of 0 into 1; a
// reader that has gone is not reported and makes it 128 + SIGPIPE.
[[noreturn]] void ExitProgram(int code);
// A run-time error: one line "tonquil: message" on stderr, the exit steps, exit code 1.
[[noreturn]] void RunTimeError(const std::string& message);
// A command line that cannot be used: one line "tonquil: message" on stderr, exit code 2.
[[noreturn]] void UsageError(const std::string& message);

// The step the watchdog runs before it ends the process. It runs inside a signal
// handler, so it may only make async-signal-safe calls (the keyboard's terminal restore).
void SetLastResortStep(ExitStep step);
constexpr int WatchdogMs = 2000;

// The stop signals are recorded by their handlers; SIGPIPE is ignored (a closed pipe
// is a failed write); the watchdog has a real-time signal of its own.
void InstallSignalHandlers();
// The signal received and not yet acted on, or 0.
int SignalPending();
// True after a second signal: the program must end at once.
bool SecondSignalPending();
// A safe point outside the play loop: a pending signal ends the program with 128 + its number.
void ActOnSignal();
// For the platform's waits and writes: after a second signal, ends the program through
// the exit steps unless it is already ending (then the caller just gives up its wait).
void EndAtOnceOnSecondSignal();

// poll() that gives way to signals: returns at once (-1) when a signal is pending or
// arrives during the wait, with no window in which a signal could be missed.
// timeout_ns < 0 waits without limit. Otherwise as poll(): > 0 ready, 0 timed out.
int PollUnlessSignal(struct ::pollfd* fds, unsigned count, int64_t timeout_ns);

// Test doubles: pretend a signal arrived (a second call is a second signal); forget them.
void RaiseSignalForTest(int signal_number);
void ClearSignalForTest();
// The watchdog's delay for tests (ms; WatchdogMs by default).
void SetWatchdogMsForTest(int ms);

}  // namespace tonquil::platform
