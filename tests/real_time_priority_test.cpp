// Which runs take real-time priority, seen from outside: the scheduling policy of the
// running program, and the line of a run that gives the priority up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"
#if TONQUIL_HAVE_FLUIDSYNTH
#include "outputs/fluid_synth_output.h"
#endif

namespace tonquil::test {
namespace {

// True when this process may run a child at a real-time priority (root, or an rtprio limit).
bool RealTimeAllowed() {
  pid_t pid = fork();
  if (pid == 0) {
    struct sched_param param {};
    param.sched_priority = 1;
    _exit(sched_setscheduler(0, SCHED_FIFO, &param) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The scheduling policy in /proc (field 41 of stat): 0 SCHED_OTHER, 1 SCHED_FIFO.
int PolicyOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // after the command's name
  std::string field;
  for (int i = 3; i <= 41 && fields >> field; ++i) {
    if (i == 41) return std::stoi(field);
  }
  return -1;
}

// Runs the program with its standard output on a small pipe that is not read until the
// policy has been taken: the policy is settled before the first line of text, and the
// load's lines of a song of many tracks fill the pipe, so the program is still running.
int PolicyWhileRunning(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return -1;
  fcntl(out[0], F_SETPIPE_SZ, 4096);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    close(out[0]);
    std::vector<char*> argv = {const_cast<char*>(TONQUIL_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TONQUIL_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  char first;
  int policy = read(out[0], &first, 1) == 1 ? PolicyOf(pid) : -1;
  char drain[4096];
  while (read(out[0], drain, sizeof drain) > 0) {
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? policy : -2;
}

// A format 1 song of many tracks (-x plays them all), each with one short note.
std::string ManyTracksSong() {
  std::vector<Bytes> tracks;
  for (int t = 0; t < 300; ++t)
    tracks.push_back({0x00, 0x90, 0x3C, 0x40, 0x01, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  return WriteTempFile("many-tracks.mid", Smf(1, 96, tracks));
}

TEST(RealTimePriority, OnlyRealTimePlayThroughAnOutputTakesIt) {
  const std::string song = ManyTracksSong();
  const int real_time = RealTimeAllowed() ? SCHED_FIFO : SCHED_OTHER;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int policy;
  };
  std::vector<Case> cases = {
      {"scan", {song, "S", "-x"}, SCHED_OTHER},
      {"offline capture", {song, "-x", "-m" + TempDir() + "/many.mid"}, SCHED_OTHER},
      {"dump into an offline capture", {song, "D", "-x", "-m" + TempDir() + "/many.mid"}, SCHED_OTHER},
      {"real-time capture", {song, "-x", "-c" + TempDir() + "/many-c.mid"}, real_time},
  };
#if TONQUIL_HAVE_FLUIDSYNTH
  cases.push_back({"render", {song, "-x", "-w" + TempDir() + "/many.wav", SoundFontOption()}, SCHED_OTHER});
  // The synthesizer plays silently where no audio output opens: no time to keep.
  cases.push_back(
      {"synthesizer", {song, "-x", SoundFontOption()}, outputs::ListAudioOutputs().empty() ? SCHED_OTHER : real_time});
#endif
  for (const Case& c : cases) EXPECT_EQ(PolicyWhileRunning(c.args), c.policy) << c.name;
}

// A song whose events all fall at time 0, traced, keeps the play loop busy without a
// pause: a run at real-time priority gives it up, says so once, and plays to the end.
TEST(RealTimePriority, AFloodingSongGivesItUp) {
  if (!RealTimeAllowed()) GTEST_SKIP() << "this user may not take real-time priority";
  std::vector<Bytes> tracks;
  for (int t = 0; t < 64; ++t) {
    Bytes body;
    for (int i = 0; i < 16000; ++i)
      body.insert(body.end(), {0x00, static_cast<uint8_t>(0x90 | (t & 15)), static_cast<uint8_t>(40 + i % 40), 100});
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    tracks.push_back(body);
  }
  const std::string song = WriteTempFile("flood.mid", Smf(1, 96, tracks));
  const RunResult run = RunTonquil({song, "D", "-x", "-c" + TempDir() + "/flood-c.mid"}, "/dev/null", "/dev/null");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string line =
      "The song kept the player busy for 100 ms without a pause: it plays on without real-time priority\n";
  EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(line), run.err.rfind(line)) << "said once";
}

}  // namespace
}  // namespace tonquil::test
