// Files: open for reading, read in blocks, close; and the file-name split.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tonquil::platform {

using FileHandle = int;
constexpr FileHandle NoFile = -1;

// True only for a regular file that can be opened and read; the file is closed again at once.
bool FileCanBeRead(const std::string& name);
FileHandle OpenFileForReading(const std::string& name);  // NoFile on failure
// Reads up to n bytes; the count delivered, 0 at the end, -1 when the read failed.
long ReadFileBlock(FileHandle file, uint8_t* buffer, long n);
void CloseFile(FileHandle file);

// Writes data as the whole of the file path: into a new file beside it, renamed into
// place once complete, so an older file is never left half overwritten. False, with
// a one-line reason naming the file in error, when it cannot be written.
bool WriteWholeFile(const std::string& path, std::string_view data, std::string& error);

// Test double: the block read numbered n (0 = the next one) from now on fails; -1 turns it off.
void FailBlockReadForTest(int n);

struct FileNameParts {
  std::string directory;  // up to and including the last "/"
  std::string base;       // the last component up to its first "."
  std::string extension;  // the rest of the last component, with its dot
};
FileNameParts SplitFileName(const std::string& name);

}  // namespace tonquil::platform
