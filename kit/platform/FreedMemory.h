// Gives the memory the allocator keeps after large, short-lived work back to
// the system. A recording's writers allocate hundreds of megabytes on their
// own threads (encoder frames, muxer buffers); when they end, the C
// allocator keeps those pages in the threads' arenas for reuse, so each
// recording left the process larger than before it started.
//
// Two halves: fixed allocator thresholds, set once at start, under which a
// thread arena's free end goes back as soon as it is freed (a trim cannot
// reach it), and a trim after such work for the free blocks inside the
// arenas.
//
// Any thread; the trim itself runs on a worker-pool thread, never on the
// caller's (it walks every arena and can take milliseconds).
#pragma once

namespace sorven {

// Fixes glibc's thresholds: blocks of 128 KiB and more are mapped on their
// own, and an arena keeps at most 256 KiB free at its end. Left alone, the
// allocator raises both after the first large block is freed, until a
// thread's arena may keep a whole 64 MiB heap free and resident for good.
// Call first thing in main, before any thread starts; false when the
// allocator does not take them (another allocator, a sanitizer's).
bool returnFreedMemoryAsFreed();
// Trims now, on the calling thread.
void returnFreedMemory();
// Trims soon, on a worker-pool thread.
void returnFreedMemorySoon();

}  // namespace sorven
