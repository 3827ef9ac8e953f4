// Counts a measuring program's allocations: operator new and Bullet's own
// allocator both go through here, from the first world on. Replaces the
// global operator new, so include it in one source of a program only (each
// bench/*.cpp is a program of its own).
#pragma once

#include <LinearMath/btAlignedAllocator.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>

namespace bench {
// The physics step's worker thread allocates too, while its pools grow.
inline std::atomic<long> allocs{0};
// Set: stop at the next allocation (run under gdb to see who makes it).
inline std::atomic<bool> trapAllocs{false};
inline void* CountedAlloc(size_t n) {
  ++allocs;
  if (trapAllocs) std::raise(SIGTRAP);
  return std::malloc(n);
}
// Set up as the program starts, before any world makes its pools.
static const bool kBulletCounted = (btAlignedAllocSetCustom(CountedAlloc, std::free), true);
}  // namespace bench

// Out of line, so the compiler does not pair a visible malloc with delete.
[[gnu::noinline]] void* operator new(size_t n) {
  if (void* p = bench::CountedAlloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
