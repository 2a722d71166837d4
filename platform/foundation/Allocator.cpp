#include "platform/foundation/Allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace foundation {

void shareOneHeapAmongThreads()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace foundation
