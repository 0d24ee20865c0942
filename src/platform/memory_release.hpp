#pragma once

namespace karvo {

// Sets the C library's allocator up for a server whose threads build and drop large transient
// blocks: fixed thresholds, so that a large block (a reply body) is mapped on its own and given
// back when freed, and free memory at the top of an arena goes back at once. Call before any
// thread starts.
void tune_allocator();

// Hands the whole free pages the allocator keeps back to the system: after work that made and
// dropped large transient structures (a save, a burst of requests).
void release_free_memory();

}  // namespace karvo
