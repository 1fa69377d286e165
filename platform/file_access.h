// Files: open for reading, read in blocks, close; and the file-name split.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tonquil::platform {

using FileHandle = int;
constexpr FileHandle NoFile = -1;

// True only for a regular file that can be opened and read; the file is closed again at once.
bool FileCanBeRead(const std::string& name);
FileHandle OpenFileForReading(const std::string& name);  // NoFile on failure
// Why a file that exists cannot be read as FileCanBeRead asks ("is a directory", "is a
// FIFO", "Permission denied"; a directory that cannot be read itself: the system's
// reason); empty when it can, or when nothing of that name exists.
std::string WhyNotReadable(const std::string& name);
// True when name is a directory (a link to one included).
bool IsDirectory(const std::string& name);
// Makes the directory path and those above it that are missing (as mkdir -p does);
// false, with the system's reason, when it cannot.
bool MakeDirectories(const std::string& path, std::string& reason);
// An entry of a directory: its name, and whether it is a directory itself (a link to
// a directory counts as none, so that following the tree can never loop).
struct DirectoryEntry {
  std::string name;
  bool is_directory = false;
  bool examined = true;  // false: what it is could not be told (its folder is not searchable)
};
// The entries of the directory path except "." and "..", in no particular order;
// false, with the system's reason, when it cannot be read.
bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries, std::string& reason);
// Reads up to n bytes; the count delivered, 0 at the end, -1 when the read failed.
long ReadFileBlock(FileHandle file, uint8_t* buffer, long n);
void CloseFile(FileHandle file);
// The bytes between the file's read position and its end; -1 when that cannot be told.
int64_t FileBytesLeft(FileHandle file);

// Writes data as the whole of the file path: into a new file beside it, renamed into
// place once complete, so an older file is never left half overwritten. False, with
// a one-line reason naming the file in error, when it cannot be written.
bool WriteWholeFile(const std::string& path, std::string_view data, std::string& error);

// A file the program writes (a WAV file, a MIDI capture). It is written under a
// temporary name beside its target (never longer than the folder takes) and renamed
// into place only when complete, so that a run that fails, crashes or is killed never
// leaves a truncated file where an older one was. A target that exists and is no
// regular file (a device, a FIFO) is written in place. An older file that may not be
// written, or whose folder takes no new file, is refused; the new file gets the older
// one's permissions without its set-user-ID, set-group-ID and sticky bits.
struct OutputFile {
  int fd = -1;
  std::string path;  // the target
  std::string temp;  // the temporary file; empty when written in place
};
// Creates the file to write; false, with the system's reason, when it cannot be created.
bool CreateOutputFile(const std::string& path, OutputFile& file, std::string& reason);
// Closes the file and renames it into place; false, with the reason, when either fails.
bool CommitOutputFile(OutputFile& file, std::string& reason);
// Closes the file and removes the temporary one: the target stays as it was.
void DiscardOutputFile(OutputFile& file);
// Removes a temporary file another process made and could not remove (it died).
void RemoveTemporaryFile(const std::string& path);
// True when both names exist and are the same file, however named.
bool SameFile(const std::string& a, const std::string& b);
// True when both names would name one file, whether it exists yet or not: the same
// file, or the same name in the same folder (however the folder is named).
bool SameFileName(const std::string& a, const std::string& b);

// Opens /dev/null in place of each of standard input, output and error that is closed,
// so that no file the program opens later takes its number (console text would land in it).
void FillClosedStandardStreams();

// Test double: the block read numbered n (0 = the next one) from now on fails; -1 turns it off.
void FailBlockReadForTest(int n);

struct FileNameParts {
  std::string directory;  // up to and including the last "/"
  std::string base;       // the last component up to its first "."
  std::string extension;  // the rest of the last component, with its dot
};
FileNameParts SplitFileName(const std::string& name);

}  // namespace tonquil::platform
