// The --help text.
#include "driver/usage_text.h"

#include "driver/command_line.h"

namespace tonquil::driver {

// Joins two runs of literals around OptionsHelp(). The second run opens with a newline, which
// leaves a blank line only if the option text ends its own last line. The rest is fixed text that
// follows the code by hand: a change to the modes, keys, file endings, set-up file or exit codes
// has to be made here too.
std::string UsageText() {
  // The worked tempo figures: in "0 0 3 0 2" the third number is 3 and the fifth 2, so the speed
  // is 3/2 and 180 s last 180 / 1.5 = 120 s, the 2:00 shown. The signal codes are 128 plus the
  // signal number: 2 gives 130, 15 gives 143 and 1 gives 129.
  return "Usage: tonquil SONG... [MODE] [OPTION...]\n"
         "       tonquil --help | --version | --list\n"
         "Plays Standard MIDI Files (format 0, 1 or 2) through a MIDI interface.\n"
         "\n"
         "SONG is a song file; when it cannot be read, SONG.mff is tried. The first\n"
         "parameter is always a song (a song named -d.mid too); a later one is a song\n"
         "when it ends in .mid, .midi, .kar, .smf, .rmi or .mff (any case), and a\n"
         "folder stands for the songs in it and below it, in name order. The songs play\n"
         "one after the other.\n"
         "MODE (the first parameter after the first song that is no song, as a rule\n"
         "the second; an option there is no mode):\n"
         "  S...      scan silently, as fast as possible, and print a usage report\n"
         "  D...      play and trace every event and byte\n"
         "  1 to 16   play every channel on that channel, program changes deleted\n"
         "  (none)    play\n"
         "Keys: any key ends playback; with more than one song it ends the song and\n"
         "the next one starts, while q or Escape ends the whole list, as Ctrl-C does.\n" +
         OptionsHelp() +
         "\n"
         "Channel set-up file: SONG's directory and base name with \".pla\"\n"
         "(songs/tune.mid uses songs/tune.pla) remaps channels, deletes program\n"
         "changes, transposes, rescales velocities and changes the tempo.\n"
         "Its lines may end in CR LF or LF. With a \"T\" as the title line's 17th\n"
         "character, the third and fifth numbers of the next line are the tempo\n"
         "ratio: the song plays third/fifth times as fast, so \"0 0 3 0 2\" plays it\n"
         "at 150% speed (3/2: a 3:00 song lasts 2:00) and \"0 0 1 0 2\" at half speed.\n"
         "\n"
         "Exit codes:\n"
         "  0         the song ended, or a key stopped it\n"
         "  1         the song could not be loaded, an output failed or cannot be\n"
         "            opened (a file, a port named with -a or -j), or an option\n"
         "            cannot be honoured\n"
         "  2         no song was named, or the command line cannot be used (one line\n"
         "            names the parameter and what is wrong)\n"
         "  128+N     signal N stopped the run (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP)\n"
         "  141       standard output is a pipe whose reader has gone\n";
}

// Repeats the usage pattern that opens UsageText, so the two change together. It ends its own
// line.
std::string UsageHint() { return "Usage: tonquil SONG... [MODE] [OPTION...]; tonquil --help tells more\n"; }

}  // namespace tonquil::driver
