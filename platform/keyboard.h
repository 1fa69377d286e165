// The keyboard: a non-blocking test for a waiting key, reading one key, and the
// play loop's wait for a key or a moment.
//
// When standard input is a terminal it is put in a non-canonical, no-echo mode for
// the run (restored by an exit step, which also drops keys typed but not read); when
// it is not a terminal (a pipe, a file, /dev/null) it is never read and there are no
// keys. The end of input is never a key. A job in
// the background leaves the terminal alone and has no keys; brought to the foreground
// (fg, also after Ctrl-Z) it sets its mode (again) and takes keys.
#pragma once
#include <cstdint>
#include <string>

namespace tonquil::platform {

// Takes standard input as it is now; links the exit step that restores the terminal.
void InitKeyboard();
bool KeyPressed();
// False when no key can ever come: standard input is no terminal, or its input has ended.
bool KeysCanCome();
int ReadKey();  // the key's byte; 0 when none is waiting
// Waits until a key is waiting, a signal arrives, or the monotonic clock reaches
// deadline_ns, whichever comes first. In virtual time it advances the clock to the
// deadline instead. True when a key is waiting. (The test keyboard's keys are tested
// before and after the wait.)
bool WaitForKeyUntil(int64_t deadline_ns);

// Test double: the keys become waiting, in order, each once its poll count is reached
// (a key with after_polls n is seen by the (n+1)-th KeyPressed from now on).
void UseTestKeyboard(bool on);
void PushTestKey(char key, int after_polls = 0);

}  // namespace tonquil::platform
