// The song memory arena: alignment, the budget's edge, mark and release.
#include "platform/song_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace tonquil::platform {
namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

class SongMemory : public ::testing::Test {
 protected:
  void TearDown() override { SetSongMemoryBudgetForTest(SongMemoryBudget); }
};

TEST_F(SongMemory, BlocksAreAlignedAndCountAgainstTheBudget) {
  SetSongMemoryBudgetForTest(1000);
  struct {
    std::size_t bytes;
    bool fits;
    std::size_t available_after;
  } steps[] = {
      {1, true, 1000 - kAlign},  // the next block starts at the next aligned place
      {kAlign, true, 1000 - 2 * kAlign},
      {0, true, 1000 - 2 * kAlign},
      {1000, false, 1000 - 2 * kAlign},  // refused, nothing taken
      {1000 - 2 * kAlign, true, 0},      // exactly what is left
      {1, false, 0},
  };
  for (const auto& s : steps) {
    void* p = AllocateSongMemory(s.bytes);
    EXPECT_EQ(p != nullptr, s.fits) << s.bytes;
    if (p) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kAlign, 0u) << s.bytes;
    }
    EXPECT_EQ(SongMemoryAvailable(), s.available_after) << s.bytes;
  }
}

TEST_F(SongMemory, ReleaseGivesBackEverythingSinceTheMark) {
  SetSongMemoryBudgetForTest(4096);
  void* kept = AllocateSongMemory(100);
  SongMemoryMark mark = TakeSongMemoryMark();
  void* first = AllocateSongMemory(1000);
  ASSERT_NE(AllocateSongMemory(2000), nullptr);
  std::size_t low = SongMemoryAvailable();
  ReleaseSongMemory(mark);
  EXPECT_GT(SongMemoryAvailable(), low);
  EXPECT_EQ(AllocateSongMemory(1000), first) << "the next song reuses the same memory";
  std::memset(kept, 0xAB, 100);  // still usable: it was taken before the mark
  SongMemoryMark later = TakeSongMemoryMark();
  ReleaseSongMemory(mark);
  ReleaseSongMemory(later);  // a mark beyond what is in use changes nothing
  EXPECT_EQ(AllocateSongMemory(1000), first);
}

TEST_F(SongMemory, BudgetHoldsTheLargestSong) {
  SetSongMemoryBudgetForTest(SongMemoryBudget);
  for (int track = 0; track < 32; ++track) {
    ASSERT_NE(AllocateSongMemory(64), nullptr) << track;  // a track record
    ASSERT_NE(AllocateSongMemory(65535), nullptr) << track;
  }
}

}  // namespace
}  // namespace tonquil::platform
