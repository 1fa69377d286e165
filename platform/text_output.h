// Text output: the console screen, and standard output once text is bound to it.
//
// Until BindTextOutputToStdout the program's text goes to the console screen (the
// controlling terminal, or stderr when there is none). Standard output is buffered
// and flushed whenever the program is about to wait; every write is checked, and a
// failure is a run-time error.
#pragma once
#include <string>
#include <string_view>

namespace tonquil::platform {

void WriteText(std::string_view text);
void WriteLine(std::string_view text = {});
void BindTextOutputToStdout();
bool TextOutputBoundToStdout();

void FlushTextOutput();          // a failure is a run-time error
bool FlushTextOutputQuietly();   // false on failure; for the exit path

void ConsoleWrite(std::string_view text);  // always the console screen
bool StdoutIsTerminal();

// Test double: text for standard output and for the console goes into the strings instead.
void CaptureTextOutputForTest(std::string* stdout_sink, std::string* console_sink);
void SetStdoutIsTerminalForTest(bool is_terminal);
void ResetTextOutputForTest();  // back to the console screen, capture off

}  // namespace tonquil::platform
