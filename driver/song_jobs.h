// Songs side by side: offline work on a list of songs (a scan, -w, -m, -g, -o) runs
// one child process of the program per song, as many at once as the machine has
// cores (or --jobs N), so that a crash or a hostile song never takes the others down.
// Each song's standard output is printed whole and in list order; its console lines
// as they come, each naming its song. On a terminal a progress line shows the songs
// done, the share of the music rendered and the time; a summary line ends the run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/song_list.h"

namespace tonquil::driver {

// True when the command line asks for offline work on more than one song.
bool RunsSideBySide(const CommandLine& asked);

// One song's child: the song and the child's parameters.
struct SongJob {
  std::string song;
  std::vector<std::string> params;
};

// The children's command lines: each song with the mode and the options given, an
// output option that names a folder turned into the song's own file there (the list's
// files), --jobs left out, a render asked to use one core.
std::vector<SongJob> PlanSongJobs(const CommandLine& asked, const SongList& list);

// The whole program for songs side by side (the list planned and its folders made):
// the run-time and keyboard services, and the run with --jobs or as many jobs as
// cores. Returns the exit code.
int RunSongsSideBySide(const CommandLine& asked, const SongList& list);

// Runs the jobs, at most at_once at a time. The exit code: 0 when every song ran to
// its end, else the first other code in list order; 128 + a signal that stopped it.
int RunSongJobs(const CommandLine& asked, const std::vector<SongJob>& jobs, int at_once);

// The progress line and the summary line, from the figures they show.
struct JobFigures {
  int songs = 0, done = 0, failed = 0;  // failed: of those done
  int stopped = 0;                      // by a key or a signal, or never started for one
  int64_t music_done_us = 0;            // of the songs done and running
  int64_t music_total_us = 0;           // known or estimated, of all the songs; 0 unknown
  int64_t elapsed_us = 0;
};
std::string ProgressLineText(const JobFigures& f);
std::string SummaryLineText(const JobFigures& f);

// A child's progress line for the program that started it: "length US" (the song's
// length, when known), "at US" (the song time reached), "end US" (the song's end).
void ReportProgressToParent(const char* what, int64_t us);
// A child's line of text for the program that started it: "failed STATUS" (the song
// could not be loaded, and why).
void ReportToParent(const char* what, const std::string& text);

}  // namespace tonquil::driver
