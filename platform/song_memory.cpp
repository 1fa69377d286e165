// The song memory arena.
#include "platform/song_memory.h"

#include <cstdint>
#include <memory>

namespace tonquil::platform {

namespace {
constexpr std::size_t kAlign = alignof(std::max_align_t);
std::size_t g_budget = SongMemoryBudget;
std::unique_ptr<unsigned char[]> g_arena;
std::size_t g_used = 0;

unsigned char* Arena() {
  if (!g_arena) g_arena = std::make_unique<unsigned char[]>(g_budget);
  return g_arena.get();
}
}  // namespace

SongMemoryMark TakeSongMemoryMark() { return {g_used}; }

void ReleaseSongMemory(SongMemoryMark mark) {
  if (mark.used <= g_used) g_used = mark.used;
}

std::size_t SongMemoryAvailable() {
  std::size_t start = (g_used + kAlign - 1) / kAlign * kAlign;
  return start >= g_budget ? 0 : g_budget - start;
}

void* AllocateSongMemory(std::size_t bytes) {
  std::size_t start = (g_used + kAlign - 1) / kAlign * kAlign;
  if (start > g_budget || bytes > g_budget - start) return nullptr;
  g_used = start + bytes;
  return Arena() + start;
}

void SetSongMemoryBudgetForTest(std::size_t bytes) {
  g_budget = bytes;
  g_arena.reset();
  g_used = 0;
}

}  // namespace tonquil::platform
