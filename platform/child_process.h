// Child processes of the program itself, for songs run side by side: each runs one
// song in a session of its own (no controlling terminal, so its console is its
// standard error), with standard input from /dev/null and its standard output,
// standard error and progress descriptor in pipes the parent reads.
#pragma once
#include <string>
#include <vector>

namespace tonquil::platform {

// The descriptor on which a child writes its progress lines.
constexpr int ChildProgressFd = 3;

struct ChildProcess {
  int pid = -1;
  int out_fd = -1;       // its standard output
  int err_fd = -1;       // its standard error: its console
  int progress_fd = -1;  // its ChildProgressFd
};

// Starts this program with args (argv[1] on). False, with the reason, when it cannot.
bool StartChild(const std::vector<std::string>& args, ChildProcess& child, std::string& error);

// Reads what fd holds now onto text; false at its end (or an error), when it is closed.
bool ReadAvailable(int fd, std::string& text);

// Waits for the ended child; its exit code, or 128 + the signal that ended it.
int WaitChild(ChildProcess& child);
// Asks a child to end (SIGTERM), as a user's Ctrl-C asks the program.
void StopChild(const ChildProcess& child);
void CloseChildPipes(ChildProcess& child);
void CloseFd(int& fd);  // and sets it to -1

// In a child: a line for the parent on ChildProgressFd; nothing when there is none.
void WriteToParent(const std::string& line);

// In a child started by StartChild: ends with SIGTERM, as a user's Ctrl-C ends a run,
// when the program that started it ends, so that no song runs on unwatched. From then
// on the temporary files it makes are told to the parent ("temp NAME"), which removes
// them when the child dies by a signal before it could.
void BecomeChildOfProgram();
// Tells the parent (after BecomeChildOfProgram) about a temporary file just made.
void TellParentTemporaryFile(const std::string& name);

// Waits until one of fds can be read, timeout_ms passes or (give_way_to_signals) a
// signal arrives; readable[i] says which. -1 when a signal ended the wait.
int WaitForReadable(const std::vector<int>& fds, int timeout_ms, bool give_way_to_signals, std::vector<bool>& readable);

// The processors this program may run on.
int ProcessorCount();

}  // namespace tonquil::platform
