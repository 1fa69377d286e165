// Songs side by side, one child process each.
#include "driver/song_jobs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/text_helpers.h"
#include "driver/song_list.h"
#include "midifile/song_loader.h"
#include "platform/child_process.h"
#include "platform/file_access.h"
#include "platform/keyboard.h"
#include "platform/run_time.h"
#include "platform/text_output.h"
#include "platform/time_source.h"
#include "sequencer/usage_json.h"

namespace tonquil::driver {

namespace {
// Runs several songs at once by starting this program again for each song and collecting what the
// children write. RunsSideBySide decides whether the command line allows it, PlanSongJobs turns
// the command line into parameters for each child, and RunSongJobs is a single loop that starts
// children, reads their three pipes, collects exit codes and prints results in list order. A child
// reports its position and failures through ReportProgressToParent and ReportToParent, and
// ReadProgress reads those lines back in the parent. The state of a child is kept in its Job.
constexpr int kRedrawMs = 250;  // the progress line at most four times a second
const std::string kStatusLine = "MIDI File Status: ";

// Only a lower-case letter or a second dash after the first counts, so "-d" is an option word
// while "-3" is not.
bool IsOptionWord(const std::string& p) {
  return p.size() >= 2 && p[0] == '-' && ((p[1] >= 'a' && p[1] <= 'z') || p[1] == '-');
}

// One song's child while it runs, and what it gave.
struct Job {
  platform::ChildProcess child;
  bool started = false, finished = false;
  bool stopped = false;  // asked to end by a key or a signal, or never started for one
  int code = 0;
  std::string out, console;  // console: a line begun and not yet ended
  std::string progress;      // the same for the progress lines
  bool named = false;        // a console line has named the song
  // Microseconds of music; -1 means not yet reported, which Figures tells apart from a length of
  // 0.
  int64_t length_us = -1, at_us = 0, end_us = -1;
  std::string failed;                  // why the song could not be loaded, as the child said
  std::vector<std::string> temporary;  // the temporary files it made, as it said
};

// The child's console lines, each naming its song.
void ForwardConsole(const std::string& song, std::string& text, bool all, bool& named) {
  for (;;) {
    std::size_t end = text.find('\n');
    if (end == std::string::npos) {
      // A line without its end stays in text until more arrives. When the pipe has closed nothing
      // more can come, so the rest is given a line end and sent like any other.
      if (!all || text.empty()) return;
      end = text.size();
      text.push_back('\n');
    }
    std::string line = text.substr(0, end);
    text.erase(0, end + 1);
    // A message that already begins with the song's name is not given it twice.
    if (line.rfind(song + ": ", 0) != 0) line = song + ": " + line;
    platform::ConsoleWriteQuoting(line + "\n");
    named = true;
  }
}

void ReadProgress(Job& job) {
  for (std::size_t end; (end = job.progress.find('\n')) != std::string::npos;) {
    const std::string line = job.progress.substr(0, end);
    job.progress.erase(0, end + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    // For words such as "failed" the rest is text and this number means nothing; it is used only
    // by the three time records below.
    const int64_t us = std::atoll(line.c_str() + space + 1);
    const std::string what = line.substr(0, space);
    if (what == "failed") job.failed = line.substr(space + 1);
    if (what == "temp") job.temporary.push_back(line.substr(space + 1));
    if (what == "length") job.length_us = us;
    if (what == "at") job.at_us = us;
    // The end also becomes the position, so the progress is complete even if the last "at" record
    // came earlier.
    if (what == "end") job.end_us = job.at_us = us;
  }
}

JobFigures Figures(const std::vector<Job>& jobs, int64_t elapsed_us) {
  JobFigures f;
  f.songs = static_cast<int>(jobs.size());
  f.elapsed_us = elapsed_us;
  int64_t known = 0;
  int known_count = 0;
  for (const Job& j : jobs) {
    // Stopped is tested first, so a song cut off by a key counts neither as done nor as failed,
    // whatever its exit code.
    if (j.stopped) {
      ++f.stopped;
    } else if (j.finished) {
      ++f.done;
      if (j.code != 0) ++f.failed;
    }
    if (j.started) f.music_done_us += j.end_us >= 0 ? j.end_us : j.at_us;
    // The real end replaces the announced length once it is known.
    const int64_t length = j.end_us >= 0 ? j.end_us : j.length_us;
    if (length >= 0) {
      known += length;
      ++known_count;
    }
  }
  // Songs of unknown length are taken to be as long as the average known one: 4 songs with 2 known
  // at 300 seconds together give 300 + 150 * 2 = 600 seconds.
  if (known_count > 0) f.music_total_us = known + known / known_count * (f.songs - known_count);
  return f;
}

void StopAll(std::vector<Job>& jobs) {
  for (Job& j : jobs) {
    if (j.finished || j.child.pid < 0) continue;
    platform::StopChild(j.child);
    // The job is not marked finished here. The main loop still reads its pipes to the end and
    // collects its exit code.
    j.stopped = true;
  }
}

const char* SignalName(int number) {
  switch (number) {
    case 6:
      return " (an abort)";
    case 9:
      return " (killed)";
    case 11:
      return " (a segmentation fault)";
    case 15:
      return " (terminated)";
    default:
      return "";
  }
}
}  // namespace

bool RunsSideBySide(const CommandLine& asked) {
  const outputs::OutputOptions& o = asked.output;
  // Offline means that nothing has to sound in real time: a scan, a render to a file, or a capture
  // not tied to real time. Songs that share a live output could not overlap.
  const bool offline = asked.mode.scan || !o.wav_path.empty() || (!o.capture_path.empty() && !o.capture_real_time);
  // An endless or repeated run, a shuffle and audio on standard output stay in one process. The
  // last condition keeps a child from starting children of its own.
  return asked.request == Request::kRun && asked.songs.size() > 1 && offline && !o.list && !o.capture_real_time &&
         o.alsa_port.empty() && o.jack_port.empty() && o.wav_path != "-" && asked.run.rounds == 1 &&
         !asked.run.shuffle && !asked.run.progress_to_parent;
}

std::vector<SongJob> PlanSongJobs(const CommandLine& asked, const SongList& list) {
  const std::size_t count = asked.songs.size();
  std::vector<SongJob> jobs(count);
  const bool slot_is_option = IsOptionWord(asked.mode_argument);
  for (std::size_t i = 0; i < count; ++i) {
    SongJob& job = jobs[i];
    job.song = asked.songs[i];
    // The song comes first, because the option parser takes the first parameter as the name and
    // never as an option.
    job.params.push_back(job.song);
    // The mode must directly follow the song to be read as one; an option standing in that place
    // is not passed on as a mode.
    if (!asked.mode_argument.empty() && !slot_is_option) job.params.push_back(asked.mode_argument);
    const SongFiles* files = i < list.files.size() ? &list.files[i] : nullptr;
    for (const std::string& word : asked.option_words) {
      const OptionRow* row = FindOption(word);
      // The number of jobs concerns the parent alone, as a child has just one song.
      if (row && row->long_name && std::string(row->long_name) == "jobs") continue;
      // A short output option naming a folder: the song's own file there.
      const char letter = row && row->letter != 0 && word[1] != '-' ? row->letter : 0;
      const std::string* own = !files                           ? nullptr
                               : letter == 'm' || letter == 'c' ? &files->capture
                               : letter == 'w'                  ? &files->render
                               : letter == 'g'                  ? &files->svg
                               : letter == 'o'                  ? &files->json
                                                                : nullptr;
      // An option for the whole run is narrowed to this song's file: with a planned render of
      // out/a.wav, -wout/ becomes -wout/a.wav. Without a planned name the word goes through as
      // typed.
      job.params.push_back(own && !own->empty() ? std::string("-") + letter + *own : word);
    }
    // The songs already share out the processors, so a child renders on one core when the command
    // line leaves the number at 0.
    if (!asked.output.wav_path.empty() && asked.output.render_cores == 0) job.params.push_back("--render-cores=1");
    // Makes the child open its side of the progress channel at the start of main.
    job.params.push_back("--progress-to-parent");
  }
  return jobs;
}

int RunSongJobs(const CommandLine& asked, const std::vector<SongJob>& plan, int at_once) {
  const std::size_t count = plan.size();
  // With a limit of 0 no child would ever start and the loop below would never end.
  if (at_once < 1) at_once = 1;
  std::vector<Job> jobs(count);
  const bool progress_line = platform::ConsoleIsTerminal() && asked.run.status_line;
  const bool json_lines = asked.run.json_path == "-";
  const int64_t started_ns = platform::MonotonicNanos();
  const auto elapsed_us = [&] { return (platform::MonotonicNanos() - started_ns) / 1000; };
  // Jobs before next_start have been started or given up, and those before next_print have had
  // their output printed. The loop ends when next_print reaches the end, so every job must become
  // finished in some way.
  std::size_t next_start = 0, next_print = 0;
  int running = 0;
  bool stopping = false;
  int64_t next_draw_ns = 0;

  while (next_print < count) {
    while (!stopping && running < at_once && next_start < count) {
      Job& job = jobs[next_start];
      std::string error;
      job.started = true;
      if (platform::StartChild(plan[next_start].params, job.child, error)) {
        ++running;
      } else {
        platform::ConsoleWriteQuoting(plan[next_start].song + ": " + error + "\n");
        // A child that could not be started has no pipes or exit code to wait for, so it is
        // finished at once as a failed song, and its place is free for the next one.
        job.finished = true;
        job.code = 1;
      }
      ++next_start;
    }
    if (stopping && next_start < count) {
      // Songs not yet started are marked finished as well as stopped; otherwise the printing below
      // would wait for them forever.
      for (std::size_t i = next_start; i < count; ++i) jobs[i].finished = jobs[i].stopped = true;
      next_start = count;
    }

    std::vector<int> fds;
    // Runs parallel to fds: entry k tells whose pipe fds[k] is, so the two must be filled
    // together.
    std::vector<std::pair<std::size_t, int>> owners;  // job, which pipe: 0 out, 1 console, 2 progress
    for (std::size_t i = 0; i < count; ++i) {
      const platform::ChildProcess& c = jobs[i].child;
      if (jobs[i].finished || c.pid < 0) continue;
      const int pipes[3] = {c.out_fd, c.err_fd, c.progress_fd};
      for (int p = 0; p < 3; ++p)
        if (pipes[p] >= 0) fds.push_back(pipes[p]), owners.push_back({i, p});
    }
    std::vector<bool> readable;
    // The time limit wakes the loop even when the children are silent, so that keys are noticed
    // and the progress line is redrawn.
    if (!fds.empty() && platform::WaitForReadable(fds, kRedrawMs, !stopping, readable) < 0) {
      stopping = true;  // a signal: the children are asked to end, as the program is
      StopAll(jobs);
      // Goes round again instead of leaving, so the children's last output is still read and their
      // exit codes are collected.
      continue;
    }
    if (!stopping && platform::KeyPressed()) {
      stopping = true;
      StopAll(jobs);
    }
    for (std::size_t k = 0; k < readable.size(); ++k) {
      if (!readable[k]) continue;
      Job& job = jobs[owners[k].first];
      int* fd = owners[k].second == 0   ? &job.child.out_fd
                : owners[k].second == 1 ? &job.child.err_fd
                                        : &job.child.progress_fd;
      std::string& into = owners[k].second == 0 ? job.out : owners[k].second == 1 ? job.console : job.progress;
      const bool open = platform::ReadAvailable(*fd, into);
      // On the closing read the unfinished last line is sent too, which must happen before the
      // pipe is dropped.
      if (owners[k].second == 1) ForwardConsole(plan[owners[k].first].song, job.console, !open, job.named);
      if (owners[k].second == 2) ReadProgress(job);
      if (!open) platform::CloseFd(*fd);
    }
    for (std::size_t i = 0; i < count; ++i) {
      Job& job = jobs[i];
      const platform::ChildProcess& c = job.child;
      // The exit code is collected only after all three pipes have closed, so nothing a child
      // wrote before it ended is lost.
      if (job.finished || c.pid < 0 || c.out_fd >= 0 || c.err_fd >= 0 || c.progress_fd >= 0) continue;
      job.code = platform::WaitChild(job.child);
      job.finished = true;
      --running;
      // A child a signal ended could not remove its temporary files (one that ended
      // otherwise kept or removed each).
      if (job.code > 128)
        for (const std::string& name : job.temporary) platform::RemoveTemporaryFile(name);
      // A song that could not be loaded is named on the console, as in a list played in turn.
      if (job.code == 1 && !job.named) {
        // The reason comes from the child's own report if there is one, and otherwise from its
        // printed status line: "MIDI File Status: File not found" gives "File not found".
        const std::size_t at = job.out.find(kStatusLine);
        const std::string status =
            !job.failed.empty() ? job.failed
            : at == std::string::npos
                ? std::string("it could not be loaded")
                : job.out.substr(at + kStatusLine.size(), job.out.find('\n', at) - at - kStatusLine.size());
        platform::ConsoleWriteQuoting(plan[i].song + ": not played: " + status + "\n");
      }
      // An exit code above 128 means a signal, as 139 is 128 + 11. While stopping, such an end is
      // what was asked for and is not reported.
      if (job.code > 128 && !stopping) {
        const int number = job.code - 128;
        platform::ConsoleWriteQuoting(plan[i].song + ": the run ended with signal " + std::to_string(number) +
                                      SignalName(number) + "\n");
        // With JSON lines on standard output a crashed song still gets its record. One that had
        // already written something keeps that instead.
        if (json_lines && job.out.empty())
          job.out = sequencer::LoadFailureJson(plan[i].song, "Run failed",
                                               "the run ended with signal " + std::to_string(number), true);
      }
    }
    // Each song's standard output whole, in list order.
    while (next_print < count && jobs[next_print].finished) {
      Job& job = jobs[next_print++];
      if (job.out.empty()) continue;
      // JSON is data and goes out byte for byte, while the printed text passes through the
      // conversion for standard output.
      if (json_lines)
        platform::WriteStdoutData(job.out);
      else
        platform::WriteText(platform::ForStdout(job.out));
      platform::FlushTextOutput();
      job.out.clear();
      // clear alone would keep the buffer, and in a long list the memory of every printed song
      // would add up.
      job.out.shrink_to_fit();
    }
    if (progress_line && next_print < count && platform::MonotonicNanos() >= next_draw_ns) {
      platform::ShowStatusLine(ProgressLineText(Figures(jobs, elapsed_us())));
      next_draw_ns = platform::MonotonicNanos() + int64_t{kRedrawMs} * 1000000;
    }
  }
  // The progress line is taken away first, so the summary does not land on the same terminal line.
  platform::EraseStatusLine();
  platform::ConsoleWrite(SummaryLineText(Figures(jobs, elapsed_us())) + "\n");
  // The code comes from the first failed song in list order, not the first to fail in time, so it
  // does not depend on how the children were scheduled. Stopped songs do not count.
  for (const Job& job : jobs)
    if (job.code != 0 && !job.stopped) return job.code;
  return 0;
}

int RunSongsSideBySide(const CommandLine& asked, const SongList& list) {
  // The signal, keyboard and text set-up is done here because this path leaves main before
  // StartPlatform is called.
  platform::InstallSignalHandlers();
  platform::InitKeyboard();
  platform::BindTextOutputToStdout();
  const std::vector<SongJob> jobs = PlanSongJobs(asked, list);
  // Without a number of jobs, as many songs run at once as there are processors.
  const int at_once = asked.run.jobs > 0 ? asked.run.jobs : platform::ProcessorCount();
  int code = RunSongJobs(asked, jobs, at_once);
  // A signal overrides the songs' result, as it does in RunProgram.
  if (platform::SignalPending() != 0) code = 128 + platform::SignalPending();
  return code;
}

std::string ProgressLineText(const JobFigures& f) {
  std::string line = std::to_string(f.done) + "/" + std::to_string(f.songs) + " songs";
  if (f.failed > 0) line += " (" + std::to_string(f.failed) + " failed)";
  // Until a length is known the share is counted in songs; after that it is counted in music,
  // which moves while a long song is still running.
  double share = f.songs > 0 ? static_cast<double>(f.done) / f.songs : 0;
  if (f.music_total_us > 0) {
    // The total is partly an estimate and can fall behind the music already done, so the share is
    // held at 1.
    share = std::min(1.0, static_cast<double>(f.music_done_us) / static_cast<double>(f.music_total_us));
    line += "  " + std::to_string(static_cast<int>(share * 100)) + "% of the music";
  }
  line += "  " + common::ClockText(f.elapsed_us) + " elapsed";
  // The time left assumes the same speed as so far: 60 seconds for a share of 0.25 leave 60 * 0.75
  // / 0.25 = 180 seconds. With a share of 0 the division has no answer and the text is left out.
  if (share > 0) line += "  " + common::ClockText(static_cast<int64_t>(f.elapsed_us * (1 - share) / share)) + " left";
  return line;
}

std::string SummaryLineText(const JobFigures& f) {
  // f.done includes the failed songs, so they are taken off: 5 done with 2 failed prints 3 done, 2
  // failed.
  std::string line = std::to_string(f.songs) + " songs: " + std::to_string(f.done - f.failed) + " done, " +
                     std::to_string(f.failed) + " failed";
  if (f.stopped > 0) line += ", " + std::to_string(f.stopped) + " stopped";
  line += "; " + common::ClockText(f.music_done_us) + " of music in " + common::ClockText(f.elapsed_us);
  // The speed is music time over elapsed time, so 600 seconds of music in 60 seconds prints 10.0;
  // it is left out when either time is 0.
  if (f.elapsed_us > 0 && f.music_done_us > 0) {
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.1f",
                  static_cast<double>(f.music_done_us) / static_cast<double>(f.elapsed_us));
    line += std::string(" (") + speed + " times real time)";
  }
  return line;
}

void ReportProgressToParent(const char* what, int64_t us) {
  // The form is a word, a space, the value and a line end, as ReadProgress splits it; a new word
  // needs a matching case there.
  platform::WriteToParent(std::string(what) + " " + std::to_string(us) + "\n");
}

void ReportToParent(const char* what, const std::string& text) {
  std::string line = text;
  // One record is one line, so a line end inside the text would make the parent read the rest as
  // another record.
  std::replace(line.begin(), line.end(), '\n', ' ');
  platform::WriteToParent(std::string(what) + " " + line + "\n");
}

}  // namespace tonquil::driver
