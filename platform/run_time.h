// The program's run time: the chain of exit steps, run-time errors and signals.
//
// Each subsystem that must restore something links one exit step: it saves the step
// that is current, makes its own current, and when called first makes the saved one
// current again, then does its work. RunExitSteps calls the current step until none
// is left, so the steps run newest first, each once.
#pragma once
#include <string>

namespace tonquil::platform {

using ExitStep = void (*)();

ExitStep CurrentExitStep();
void SetExitStep(ExitStep step);
// Runs the chain (once; a second call finds it empty) and flushes the text output.
void RunExitSteps();

// Ends the program: the exit steps, then exit with the code.
[[noreturn]] void ExitProgram(int code);
// A run-time error: one line "tonquil: message" on stderr, the exit steps, exit code 1.
[[noreturn]] void RunTimeError(const std::string& message);

// SIGINT, SIGTERM and SIGHUP are recorded by their handlers; SIGPIPE is ignored.
void InstallSignalHandlers();
// The signal received and not yet acted on, or 0.
int SignalPending();
// A safe point outside the play loop: a pending signal ends the program with 128 + its number.
void ActOnSignal();
// Test double: pretend a signal arrived.
void RaiseSignalForTest(int signal_number);
void ClearSignalForTest();

}  // namespace tonquil::platform
