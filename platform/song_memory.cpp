// The song memory arena.
#include "platform/song_memory.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace tonquil::platform {

namespace {
constexpr std::size_t kAlign = alignof(std::max_align_t);
std::size_t g_budget = SongMemoryBudget;
std::unique_ptr<unsigned char[]> g_arena;
std::size_t g_used = 0;
bool g_unlimited = false;
std::vector<std::unique_ptr<unsigned char[]>> g_blocks;  // the unlimited mode's
std::vector<std::size_t> g_block_sizes;

// Not filled: the loader writes every byte it takes, and pages never touched are
// never given memory.
unsigned char* Arena() {
  if (!g_arena) g_arena.reset(new unsigned char[g_budget]);
  return g_arena.get();
}
}  // namespace

SongMemoryMark TakeSongMemoryMark() { return {g_used, g_blocks.size()}; }

void ReleaseSongMemory(SongMemoryMark mark) {
  if (mark.used <= g_used) g_used = mark.used;
  if (mark.blocks <= g_blocks.size()) {
    g_blocks.resize(mark.blocks);
    g_block_sizes.resize(mark.blocks);
  }
}

std::size_t SongMemoryAvailable() {
  if (g_unlimited) return SIZE_MAX;
  std::size_t start = (g_used + kAlign - 1) / kAlign * kAlign;
  return start >= g_budget ? 0 : g_budget - start;
}

void* AllocateSongMemory(std::size_t bytes) {
  if (g_unlimited) {
    // Not filled: the loader writes every byte of a buffer it takes.
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[bytes == 0 ? 1 : bytes]);
    if (!block) return nullptr;
    g_blocks.push_back(std::move(block));
    g_block_sizes.push_back(bytes);
    return g_blocks.back().get();
  }
  std::size_t start = (g_used + kAlign - 1) / kAlign * kAlign;
  if (start > g_budget || bytes > g_budget - start) return nullptr;
  g_used = start + bytes;
  return Arena() + start;
}

std::size_t SongMemoryInUse() {
  std::size_t total = g_used;
  for (std::size_t n : g_block_sizes) total += n;
  return total;
}

void SetSongMemoryUnlimited(bool unlimited) { g_unlimited = unlimited; }

void SetSongMemoryBudgetForTest(std::size_t bytes) {
  g_budget = bytes;
  g_arena.reset();
  g_used = 0;
  g_blocks.clear();
  g_block_sizes.clear();
}

}  // namespace tonquil::platform
