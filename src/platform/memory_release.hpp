#pragma once

namespace karvo {

// Sets the C library's allocator up for a server whose many threads free what others allocated
// (a published world is freed by whichever reader lets go of it last): at most two arenas, so
// freed blocks are found again by the next allocation instead of staying behind in the arena
// of a thread that happened to allocate them; and fixed thresholds, so that a large transient
// block (a reply body) is mapped on its own and given back when freed. Call before any thread
// starts.
void tune_allocator();

// Hands the whole free pages the allocator keeps back to the system: after work that made and
// dropped large transient structures (a save, a burst of requests).
void release_free_memory();

}  // namespace karvo
