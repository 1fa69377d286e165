// Files on POSIX.
#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tonquil::platform {

static int g_fail_countdown = -1;

FileHandle OpenFileForReading(const std::string& name) {
  if (name.empty()) return NoFile;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is no song anyway.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return NoFile;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return NoFile;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool FileCanBeRead(const std::string& name) {
  FileHandle f = OpenFileForReading(name);
  if (f == NoFile) return false;
  // A file that opens but cannot be read (e.g. /proc/self/mem at offset 0) is no song either.
  uint8_t probe;
  bool ok = ::pread(f, &probe, 1, 0) >= 0;
  ::close(f);
  return ok;
}

long ReadFileBlock(FileHandle file, uint8_t* buffer, long n) {
  if (g_fail_countdown >= 0) {
    if (g_fail_countdown == 0) {
      g_fail_countdown = -1;
      return -1;
    }
    --g_fail_countdown;
  }
  long total = 0;
  while (total < n) {
    ssize_t got = ::read(file, buffer + total, static_cast<size_t>(n - total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

bool WriteWholeFile(const std::string& path, std::string_view data, std::string& error) {
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0644);
  const char* p = data.data();
  std::size_t left = data.size();
  bool ok = true;
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = "cannot write " + path + ": " + std::strerror(errno);
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = "cannot write " + path + ": " + std::strerror(errno);
  }
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

void CloseFile(FileHandle file) {
  if (file != NoFile) ::close(file);
}

void FailBlockReadForTest(int n) { g_fail_countdown = n; }

FileNameParts SplitFileName(const std::string& name) {
  FileNameParts parts;
  std::size_t slash = name.find_last_of('/');
  std::size_t start = (slash == std::string::npos) ? 0 : slash + 1;
  parts.directory = name.substr(0, start);
  std::size_t dot = name.find('.', start);
  if (dot == std::string::npos) {
    parts.base = name.substr(start);
  } else {
    parts.base = name.substr(start, dot - start);
    parts.extension = name.substr(dot);
  }
  return parts;
}

}  // namespace tonquil::platform
