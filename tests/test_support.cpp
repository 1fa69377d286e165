// Helpers shared by the tests.
#include "tests/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tonquil::test {

// Builds MIDI data as byte vectors, stores it in temporary files and runs programs on them. Smf
// joins the results of Header and Chunk, and the file helpers place everything under the one
// directory that TempDir makes. RunTonquil and RunShell both start their child through
// RunWithoutTerminal, wait for it, then read its output files back. Those files have fixed default
// names, so a later run overwrites them and two runs must not overlap.
Bytes VarLen(uint32_t value) {
  // The lowest seven bits go in first, so zero still gives one byte. Higher groups are put in
  // front with the top bit set: 24,000 becomes 81 BB 40.
  Bytes out{static_cast<uint8_t>(value & 0x7F)};
  while ((value >>= 7) != 0) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

Bytes Chunk(const std::string& id, const Bytes& body) {
  Bytes out(id.begin(), id.end());
  uint32_t n = static_cast<uint32_t>(body.size());
  // The cast keeps the low eight bits of each shift, most significant byte first: a body of 300
  // bytes gives 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
  return Chunk("MThd",
               {static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format), static_cast<uint8_t>(tracks >> 8),
                static_cast<uint8_t>(tracks), static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)});
}

Bytes Smf(uint16_t format, uint16_t division, const std::vector<Bytes>& track_bodies) {
  // The track count comes from the number of bodies and is not checked against the format.
  Bytes out = Header(format, static_cast<uint16_t>(track_bodies.size()), division);
  for (const Bytes& t : track_bodies) {
    Bytes c = Chunk("MTrk", t);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string TempDir() {
  static std::string dir = [] {
    // mkdtemp replaces the X's in place, so it needs this writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tonquil-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    std::string d = made ? made : "/tmp";
    // The exit handler captures nothing, so the path must be static. Being constructed before the
    // handler is registered, it is destroyed only after the handler has run.
    static std::string keep = d;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(keep, ec);
    });
    return d;
  }();
  return dir;
}

std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
  std::string path = TempDir() + "/" + name;
  // The name may hold a subdirectory, as in "status/song.mid", which ofstream would not create.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string WriteTempFile(const std::string& name, const std::string& text) {
  return WriteTempFile(name, Bytes(text.begin(), text.end()));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

namespace {
// Runs argv in a session of its own (no controlling terminal: the console screen is
// stderr) with the given standard streams; the exit code, 128 + n after signal n.
int RunWithoutTerminal(std::vector<std::string> argv, const std::string& stdin_path, const std::string& out_file,
                       const std::string& err_file) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = open(stdin_path.c_str(), O_RDONLY);
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
    // _exit skips the atexit handlers inherited from the parent; exit would remove the temporary
    // directory while the parent still uses it.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
}  // namespace

RunResult RunTonquil(const std::vector<std::string>& args, const std::string& stdin_path,
                     const std::string& stdout_path) {
  std::string out_file = stdout_path.empty() ? TempDir() + "/run.out" : stdout_path;
  std::string err_file = TempDir() + "/run.err";
  std::vector<std::string> argv = {TONQUIL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r;
  r.exit_code = RunWithoutTerminal(argv, stdin_path, out_file, err_file);
  // Reading /dev/full yields zero bytes without end, so out stays empty for it.
  if (stdout_path.empty() || stdout_path != "/dev/full") r.out = ReadWholeFile(out_file);
  r.err = ReadWholeFile(err_file);
  return r;
}

RunResult RunShell(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/bin/bash", "-c", script, TONQUIL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r;
  r.exit_code = RunWithoutTerminal(argv, "/dev/null", TempDir() + "/shell.out", TempDir() + "/shell.err");
  r.out = ReadWholeFile(TempDir() + "/shell.out");
  r.err = ReadWholeFile(TempDir() + "/shell.err");
  return r;
}

driver::CommandLine AskedFor(const std::vector<std::string>& params) {
  driver::CommandLine asked;
  std::string error;
  // EXPECT_TRUE records the failure without leaving the function, so a record is returned either
  // way.
  EXPECT_TRUE(driver::ReadCommandLine(params, asked, error)) << error;
  return asked;
}

}  // namespace tonquil::test
