// Text output: the console screen, and standard output once text is bound to it.
//
// Until BindTextOutputToStdout the program's text goes to the console screen (the
// controlling terminal, or stderr when there is none). Standard output is buffered
// and flushed whenever the program is about to wait; every write is checked, and a
// failure is a run-time error, except a reader that has gone (a closed pipe), which
// ends the program quietly with 128 + SIGPIPE. After a failure, text for standard
// output is dropped, so that the exit steps can still run. A write never waits while a
// signal is pending: text that a full pipe (a reader that never reads) cannot take
// then is dropped, so that the signal stops the program as promptly as anywhere else.
// A failed write to the console is ignored: there is nowhere left to report it.
#pragma once
#include <string>
#include <string_view>

namespace tonquil::platform {

void WriteText(std::string_view text);
// Standard output carries data (a JSON report written to "-"): the program's text,
// bound or not, goes to the console instead, and WriteStdoutData alone reaches
// standard output. A failed data write is handled as a failed text write.
void CarryDataOnStdout();
bool StdoutCarriesData();
void WriteStdoutData(std::string_view bytes);
void WriteLine(std::string_view text = {});
// A notice: text that tells what the program is doing rather than what was asked for
// (the banner, "Reading MIDI File", the loader's lines, "Scanning..."). A quiet run
// (-q) leaves notices out; otherwise they are written as any text.
void WriteNoticeText(std::string_view text);
void WriteNoticeLine(std::string_view text = {});
// Quiet while standard output carries data, all of the program's text is left out:
// the data is what was asked for. Console lines (ConsoleWrite) are never left out.
void SetQuietRun(bool quiet);
// While on, all text is notices: the echo of a pass over the song before it plays.
void TextIsNotice(bool on);
void BindTextOutputToStdout();
bool TextOutputBoundToStdout();

void FlushTextOutput();         // a failure is a run-time error
bool FlushTextOutputQuietly();  // false when a write fails now; for the exit path
// True when standard output failed because its reader has gone (a closed pipe).
bool OutputPipeClosed();
// The report of the failed write ("write error on standard output: <reason>").
std::string OutputErrorText();

void ConsoleWrite(std::string_view text);  // always the console screen
// A console line that quotes a file's bytes or name: on a terminal its control
// characters (C0, DEL, C1 in either form) are shown escaped, as cat -v shows them.
void ConsoleWriteQuoting(std::string_view text);
// Console lines about the song being read or played begin with its name
// ("songs/a.mid: track 7 is ..."), so that the lines of runs side by side can be told
// apart. SetConsoleSong names the song (the loader does, as it opens it).
void SetConsoleSong(const std::string& name);
void ConsoleWriteAboutSong(std::string_view line);  // "name: line", quoted, and a line end
// True once a line about the song named last has been written.
bool ConsoleToldAboutSong();
// A file's name or bytes for standard output: escaped in the same way when standard
// output is a terminal, byte for byte as they are otherwise. While standard output
// carries data the text goes to the console, and the console's kind decides.
std::string ForStdout(std::string_view quoted);
bool StdoutIsTerminal();
bool ConsoleIsTerminal();
int ConsoleColumns();  // the terminal's width; 80 when it cannot be told

// The status line: one line on the console that is rewritten in place ("\r", the
// text, erase to the end of the line). It is erased before any other text reaches
// the console or a terminal on standard output, and when the program ends, so the
// terminal is left clean. Showing the text it already shows writes nothing.
void ShowStatusLine(std::string_view line);
void EraseStatusLine();
// Async-signal-safe: erases the status line when the job is stopped (Ctrl-Z); the next
// ShowStatusLine draws it again.
void EraseStatusLineForStop();

// Test double: text for standard output and for the console goes into the strings instead.
void CaptureTextOutputForTest(std::string* stdout_sink, std::string* console_sink);
void SetStdoutIsTerminalForTest(bool is_terminal);
void SetConsoleIsTerminalForTest(bool is_terminal);
// Standard output's text goes to this descriptor instead of 1 (-1: back to 1).
void SetStdoutFdForTest(int fd);
void ResetTextOutputForTest();  // back to the console screen, capture off

}  // namespace tonquil::platform
