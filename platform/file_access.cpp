// Files on POSIX.
#include "platform/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/child_process.h"

namespace tonquil::platform {

// Opens, reads, lists and replaces files through POSIX calls, mostly answering with a flag and the
// system's reason. Handles for reading come only from regular files. Output passes through an
// OutputFile: CreateOutputFile opens it, the caller writes to its fd, and either CommitOutputFile
// or DiscardOutputFile ends it; WriteWholeFile goes through all these steps itself. The countdown
// here is the file's only global state, set by FailBlockReadForTest and used up by ReadFileBlock.
static int g_fail_countdown = -1;

FileHandle OpenFileForReading(const std::string& name) {
  if (name.empty()) return NoFile;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is no song anyway.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return NoFile;
  struct stat st {};
  // The open descriptor is examined, not the name, so the answer holds for the very file that will
  // be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return NoFile;
  }
  // The flag served only the open; the handle is given out in ordinary blocking mode.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool FileCanBeRead(const std::string& name) {
  FileHandle f = OpenFileForReading(name);
  if (f == NoFile) return false;
  // A file that opens but cannot be read (e.g. /proc/self/mem at offset 0) is no song either.
  uint8_t probe;
  // Zero bytes is a success, so an empty file passes; only a failed read counts against it.
  bool ok = ::pread(f, &probe, 1, 0) >= 0;
  ::close(f);
  return ok;
}

std::string WhyNotReadable(const std::string& name) {
  struct stat st {};
  // An empty name never reaches stat, so errno tells nothing about it; it gets the same empty
  // answer as a missing file.
  if (name.empty() || ::stat(name.c_str(), &st) != 0)
    return errno == ENOENT || name.empty() ? "" : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) {
    DIR* dir = ::opendir(name.c_str());
    if (!dir) return std::strerror(errno);
    ::closedir(dir);
    return "is a directory";
  }
  if (S_ISFIFO(st.st_mode)) return "is a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device";
  if (S_ISSOCK(st.st_mode)) return "is a socket";
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  uint8_t probe;
  std::string why = ::pread(fd, &probe, 1, 0) < 0 ? std::strerror(errno) : "";
  ::close(fd);
  return why;
}

bool IsDirectory(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectories(const std::string& path, std::string& reason) {
  // Makes each prefix that ends before a "/" and then the whole: "a/b" gives "a" at 1 and "a/b" at
  // 3. Starting at 1 passes over a leading "/". Directories made before a failure stay.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      reason = std::strerror(errno);
      return false;
    }
  }
  // EEXIST above may also mean a plain file of that name, so the result is checked. An empty path
  // skips the loop and fails here.
  if (IsDirectory(path)) return true;
  reason = "not a directory";
  return false;
}

bool ReadDirectory(const std::string& path, std::vector<DirectoryEntry>& entries, std::string& reason) {
  entries.clear();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    reason = std::strerror(errno);
    return false;
  }
  const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const struct dirent* e = ::readdir(dir);
    if (!e) break;
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // lstat does not follow links, so a link to a directory is not marked as one. An entry that
    // cannot be examined is still listed.
    const bool examined = ::lstat((prefix + name).c_str(), &st) == 0;
    entries.push_back({name, examined && S_ISDIR(st.st_mode), examined});
  }
  // Kept before closedir, which may change errno.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    reason = std::strerror(error);
    return false;
  }
  return true;
}

// With 100 bytes and the read position at 40 it gives 60; a position past the end gives 0.
int64_t FileBytesLeft(FileHandle file) {
  struct stat st {};
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  off_t at = ::lseek(file, 0, SEEK_CUR);
  if (at < 0) return -1;
  return at >= st.st_size ? 0 : static_cast<int64_t>(st.st_size - at);
}

long ReadFileBlock(FileHandle file, uint8_t* buffer, long n) {
  // With 1 set, the next call counts down to 0 and reads as usual, the one after fails, and the -1
  // lets later calls read again. The failure comes before any read, so the file position does not
  // move.
  if (g_fail_countdown >= 0) {
    if (g_fail_countdown == 0) {
      g_fail_countdown = -1;
      return -1;
    }
    --g_fail_countdown;
  }
  long total = 0;
  // Short reads are joined, so a count below n means the end of the file was reached.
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
  OutputFile file;
  std::string reason;
  if (!CreateOutputFile(path, file, reason)) {
    error = "cannot write " + path + ": " + reason;
    return false;
  }
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(file.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno and would repeat forever, so it ends the loop as EIO.
    if (n <= 0) {
      // The message is built before the discard, whose own calls may change errno.
      error = "cannot write " + path + ": " + std::strerror(n < 0 ? errno : EIO);
      DiscardOutputFile(file);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // No discard is needed after a failed commit: it has already closed the file and removed the
  // temporary one.
  if (!CommitOutputFile(file, reason)) {
    error = "cannot write " + path + ": " + reason;
    return false;
  }
  return true;
}

void CloseFile(FileHandle file) {
  if (file != NoFile) ::close(file);
}

namespace {
// The temporary file's name beside path: its name and ".part" and six random
// characters, cut so that it is never longer than the folder takes (nor the whole
// path longer than the system takes), wherever the target's own name fits.
std::string TemporaryName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  long name_max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  // "song.wav" has 8 characters, so room is 19: the 13 of "song.wav.part" and the 6 that mkostemp
  // fills in. With a limit of 255, a name of 250 gets room 255, and its stem is cut to 249.
  std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(name_max), name.size() + 11);
  if (path.size() + 11 >= PATH_MAX) room = std::min(room, name.size());
  const std::string stem = (name + ".part").substr(0, room > 6 ? room - 6 : 1);
  return folder + stem + "XXXXXX";
}
}  // namespace

bool CreateOutputFile(const std::string& path, OutputFile& file, std::string& reason) {
  file = OutputFile{};
  file.path = path;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  // With temp left empty, the commit later only closes the file and renames nothing.
  if (exists && !S_ISREG(st.st_mode)) {
    file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } else if (exists && ::access(path.c_str(), W_OK) != 0) {
    // Renaming over a file that may not be written would replace it all the same.
    file.fd = -1;
  } else {
    std::string name = TemporaryName(path);
    file.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (file.fd < 0 && exists && errno == EACCES) {
      // The file is only ever replaced whole, by a new one beside it; writing it in
      // place would leave it broken after a run that fails.
      reason =
          "its folder takes no new file (Permission denied), and the file is only replaced by a complete new "
          "one; write it elsewhere";
      return false;
    }
    if (file.fd >= 0) {
      // mkostemp has put the real characters into name by now. The parent is told before any data
      // is written, so it knows the file even if this process is killed early.
      file.temp = name;
      TellParentTemporaryFile(name);
      // The mode an ordinary creation would give, or the older file's permissions
      // (never its set-user-ID, set-group-ID or sticky bit).
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(file.fd, exists ? (st.st_mode & 0777) : (0666 & ~mask));
    }
  }
  // For a file that may not be written, errno still holds the reason access gave.
  if (file.fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

void RemoveTemporaryFile(const std::string& path) { ::unlink(path.c_str()); }

bool CommitOutputFile(OutputFile& file, std::string& reason) {
  bool ok = true;
  // Closing comes before the rename because close can report a write error that came late; the
  // older file then stays in place.
  if (file.fd >= 0 && ::close(file.fd) != 0) {
    ok = false;
    reason = std::strerror(errno);
  }
  file.fd = -1;
  if (file.temp.empty()) return ok;
  if (ok && ::rename(file.temp.c_str(), file.path.c_str()) != 0) {
    ok = false;
    reason = std::strerror(errno);
  }
  if (!ok) ::unlink(file.temp.c_str());
  // With fd at -1 and temp empty, a later discard does nothing.
  file.temp.clear();
  return ok;
}

void DiscardOutputFile(OutputFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (!file.temp.empty()) ::unlink(file.temp.c_str());
  file.temp.clear();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Inode numbers are unique only within one device, so both numbers must match.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SameFileName(const std::string& a, const std::string& b) {
  if (a == b || SameFile(a, b)) return true;
  const auto split = [](const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  };
  std::string fa, na, fb, nb;
  split(a, fa, na);
  split(b, fb, nb);
  // "out.wav" and "./out.wav" match even when neither exists: the names are equal, and "." and
  // "./" are the same folder.
  return !na.empty() && na == nb && (fa == fb || SameFile(fa, fb));
}

void FillClosedStandardStreams() {
  // Goes upwards from 0, so that the lowest free number, which open returns, is the one being
  // filled.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);  // the lowest free number: fd
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void FailBlockReadForTest(int n) { g_fail_countdown = n; }

FileNameParts SplitFileName(const std::string& name) {
  FileNameParts parts;
  std::size_t slash = name.find_last_of('/');
  std::size_t start = (slash == std::string::npos) ? 0 : slash + 1;
  parts.directory = name.substr(0, start);
  // The search begins after the last "/": "A.B.MID" splits at its first dot into "A" and ".B.MID".
  // Joined again, the three parts give the name unchanged.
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
