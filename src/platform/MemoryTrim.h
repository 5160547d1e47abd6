#pragma once
// The allocator's part in a steady resident size. glibc gives every thread
// that allocates an arena of its own (Qt's fill threads, started while a
// popover paints, each keep one) and keeps freed pages inside its heaps, so
// each popover or settings window opened would leave resident memory behind
// that nothing uses.

namespace MemoryTrim {

// Two arenas in all: the main thread's and one that every other thread
// shares, and blocks of 128 KiB or more always mapped on their own. Call
// once, before any thread starts.
void limitArenas();

// Hands the allocator's free pages back to the system half a second from now;
// requests within that time share one trim. Main thread only.
void soon();

// How many trims ran so far.
int trims();

} // namespace MemoryTrim
