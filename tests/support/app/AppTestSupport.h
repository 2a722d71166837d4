#pragma once

#include "tests/support/SandboxFixture.h"

#include <optional>
#include <string>

// App tests run in a fresh sandbox with the network forced offline (no real
// probes) and, when they ask for one, a bundle of their own.
class AppTest : public testsupport::SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A bundle folder holding "config_release.json" with this text (nothing
    // written when absent), plus the real bundle's other resources.
    void useBundleWithConfig(const std::optional<std::string>& configText);

private:
    std::string bundleDir_;
};
