#include "src/platform/memory_release.hpp"

#include <malloc.h>

namespace karvo {

namespace {

// A block this large (a reply body of a big world) is mapped on its own. Setting it fixes it:
// otherwise the allocator raises it after each such block is freed, and later bodies stay in
// the arenas.
constexpr int kMapThreshold = 256 * 1024;
// Free memory at the top of an arena beyond this goes back to the system at once.
constexpr int kTrimThreshold = 1024 * 1024;

}  // namespace

void tune_allocator() {
    // The arena count stays glibc's own: with two, eight workers writing large answers wait on
    // each other's locks (GET /api/state under load at less than half its rate).
    ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void release_free_memory() {
    ::malloc_trim(0);
}

}  // namespace karvo
