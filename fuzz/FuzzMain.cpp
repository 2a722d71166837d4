// One libFuzzer target: ZELVO_FUZZ_TARGET names its check (scripts/fuzz).
#include "fuzz/FuzzTargets.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Each input goes to the target that ZELVO_FUZZ_TARGET names at build time; a failed check is
// printed and aborts, which libFuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        fuzz::ZELVO_FUZZ_TARGET(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const fuzz::CheckFailed& failed) {
        std::fprintf(stderr, "check failed: %s\n", failed.what());
        std::abort();
    }
    return 0;
}
