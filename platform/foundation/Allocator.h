#pragma once

namespace foundation {

// Every thread of the process allocates from the heap the main thread uses.
// glibc's allocator otherwise gives a thread that allocates while others do
// a heap of its own, whose first pages are fresh memory; a start makes
// several short-lived threads (the font library's, the network watch, the
// shared queues') and would pay for a heap for each. The app's threads are
// few and mostly wait, and large blocks (decoded images) are mapped apart
// from any heap, so sharing one costs no waiting worth that. Call first
// thing in main, before a thread starts.
void shareOneHeapAmongThreads();

} // namespace foundation
