// Gives the memory the allocator keeps after large, short-lived work back to
// the system. A recording's writers allocate hundreds of megabytes on their
// own threads (encoder frames, muxer buffers); when they end, the C
// allocator keeps those pages in the threads' arenas for reuse, so each
// recording left the process larger than before it started. Trimming after
// such work bounds the process to what it holds.
//
// Any thread; the trim itself runs on a worker-pool thread, never on the
// caller's (it walks every arena and can take milliseconds).
#pragma once

namespace sorven {

// Trims now, on the calling thread.
void returnFreedMemory();
// Trims soon, on a worker-pool thread.
void returnFreedMemorySoon();

}  // namespace sorven
