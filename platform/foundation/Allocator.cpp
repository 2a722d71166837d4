/*
 * Asks the kernel to back only the whole 2 MiB huge pages inside a block with huge pages. For
 * example, begin 0x100000 and size 0x500000 round to first 0x200000 and end 0x600000, which
 * advises 4 MiB.
 */
#include "platform/foundation/Allocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace foundation {

void preferHugePages(void* data, std::size_t size)
{
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = 2u << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (begin + size) & ~(kHugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);   // a hint: refused, nothing changes
#else
    (void)data;
    (void)size;
#endif
}

} // namespace foundation
