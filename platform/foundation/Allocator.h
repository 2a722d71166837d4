#pragma once

#include <cstddef>

namespace foundation {

// Asks for the block's whole huge pages (2 MiB each, where the kernel offers
// them on request) in place of ordinary ones: touching a large buffer for the
// first time then costs a few page faults instead of one every 4 KiB, which
// dominates filling a buffer of megabytes. Only the part aligned to huge
// pages is affected; blocks smaller than one do nothing.
void preferHugePages(void* data, std::size_t size);

} // namespace foundation
