// The song memory: an arena with mark and release and a fixed budget, or, with the
// size limits lifted, as much of the machine's memory as the song needs.
//
// The budget, SongMemoryBudget bytes (4 MiB), holds the largest song the loader
// accepts (32 tracks of 65,535 bytes, with their records, about 2.1 MB) with room to
// spare; a track chunk that the remaining budget cannot hold is refused,
// deterministically, on every machine. Every block is aligned for any object.
#pragma once
#include <cstddef>

namespace tonquil::platform {

constexpr std::size_t SongMemoryBudget = 4u * 1024u * 1024u;

struct SongMemoryMark {
  std::size_t used;    // bytes of the arena in use
  std::size_t blocks;  // blocks taken from the machine's memory
};

SongMemoryMark TakeSongMemoryMark();
void ReleaseSongMemory(SongMemoryMark mark);  // frees everything allocated since the mark
std::size_t SongMemoryAvailable();            // the largest block that can still be allocated
void* AllocateSongMemory(std::size_t bytes);
std::size_t
SongMemoryInUse();  // the bytes the loaded song holds  // nullptr when the budget (or the machine) cannot hold it

// Unlimited: every block comes from the machine's memory, without a budget; a block
// the machine cannot give is refused (nullptr). Released blocks are given back.
void SetSongMemoryUnlimited(bool unlimited);

// Test double: a smaller (or the normal) budget; releases everything.
void SetSongMemoryBudgetForTest(std::size_t bytes);

}  // namespace tonquil::platform
