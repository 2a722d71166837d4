// Every seed of every fuzz target through its checks, built like the other
// tests: a fault the fuzzers once found stays found without clang.
#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Each parameter is a target name, used both to look up the target and as the name of its seed
// folder under the corpus root.
class FuzzSeeds : public testing::TestWithParam<const char*> {};

TEST_P(FuzzSeeds, EachSeedPassesItsTargetsChecks)
{
    const std::string name = GetParam();
    fuzz::Target target = fuzz::targetNamed(name);
    ASSERT_NE(target, nullptr);
    const std::filesystem::path folder = std::filesystem::path(ZELVO_FUZZ_CORPUS) / name;
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            seeds.push_back(entry.path());
    // Directory iteration order is unspecified, so sorting makes seeds run, and failures appear,
    // in the same order on every machine.
    std::sort(seeds.begin(), seeds.end());
    // An empty or misnamed folder would otherwise pass with nothing checked.
    ASSERT_FALSE(seeds.empty()) << "no seeds in " << folder;
    for (const auto& seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Only CheckFailed is caught and reported with the seed's file name, so the remaining
        // seeds still run; any other exception ends the test.
        try {
            target(bytes.str());
        } catch (const fuzz::CheckFailed& failed) {
            ADD_FAILURE() << seed.filename() << ": " << failed.what();
        }
    }
}

// The name generator gives each instance the bare target name as its suffix, e.g.
// Targets/FuzzSeeds.EachSeedPassesItsTargetsChecks/json.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzSeeds, testing::Values("json", "mapping", "markdown", "html", "predicate"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
