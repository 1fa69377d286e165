// A list's order, keys and per-song file names.
#include "driver/song_list.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tonquil::driver {
namespace {

TEST(SongList, PlayOrderIsAsGivenOrAPermutationFixedByTheSeed) {
  EXPECT_EQ(PlayOrder(4, false, 99), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_TRUE(PlayOrder(0, true, 1).empty());
  EXPECT_EQ(PlayOrder(1, true, 1), std::vector<std::size_t>{0});
  // A seed gives the same order on every machine and in every build: the draw is our own.
  EXPECT_EQ(PlayOrder(5, true, 1), (std::vector<std::size_t>{2, 1, 4, 3, 0}));
  int moved = 0;
  for (uint64_t seed = 0; seed < 20; ++seed) {
    std::vector<std::size_t> order = PlayOrder(10, true, seed);
    std::vector<std::size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, PlayOrder(10, false, 0)) << "seed " << seed << ": every song once";
    moved += order != sorted;
  }
  EXPECT_GE(moved, 19) << "a shuffle that leaves the order as it was is rare";
}

TEST(SongList, QAndEscapeEndTheRunAnyOtherKeyTheSong) {
  const struct {
    std::string keys;
    KeyAction action;
  } cases[] = {
      {"n", KeyAction::kNextSong},      {" ", KeyAction::kNextSong},  {"q", KeyAction::kEndRun},
      {"Q", KeyAction::kEndRun},        {"\x1b", KeyAction::kEndRun}, {"\x1b[A", KeyAction::kNextSong},  // cursor up
      {"\x1bOP", KeyAction::kNextSong}, {"nq", KeyAction::kEndRun},                                      // typed ahead
      {"\x1b[Bq", KeyAction::kEndRun},  {"", KeyAction::kNextSong},
  };
  for (const auto& c : cases) EXPECT_EQ(ActionOfKeys(c.keys), c.action) << "keys \"" << c.keys << "\"";
}

TEST(SongList, OutputFolderIsADirectoryOrEndsInASlash) {
  EXPECT_TRUE(IsOutputFolder("out/", false));
  EXPECT_TRUE(IsOutputFolder("out", true));
  EXPECT_FALSE(IsOutputFolder("out.wav", false));
  EXPECT_FALSE(IsOutputFolder("", false));
}

TEST(SongList, EachSongGetsItsOwnFileNamedAfterIt) {
  std::vector<std::string> taken;
  const struct {
    std::string folder, song, extension, file;
  } cases[] = {
      {"out/", "songs/a.mid", ".wav", "out/a.wav"},
      {"out", "other/a.MID", ".wav", "out/a-2.wav"},  // the same base name: never overwritten
      {"out/", "a.kar", ".wav", "out/a-3.wav"},
      {"out/", "a-2.mid", ".wav", "out/a-2-2.wav"},  // a name already taken by the numbering
      {"out/", "x.y.mid", ".json", "out/x.y.json"},  // only the last extension goes
      {"out/", "song", ".svg", "out/song.svg"},      // no extension at all
      {"out/", "dir/.hidden", ".mid", "out/.hidden.mid"},
      {"./", "b.midi", ".mid", "./b.mid"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileForSong(c.folder, c.song, c.extension, taken), c.file) << c.song;
}

}  // namespace
}  // namespace tonquil::driver
