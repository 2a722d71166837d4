#pragma once

#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Every test gets a fresh temporary sandbox root (Documents, Library/...),
// a manual clock on the main run loop, an empty run loop and an empty
// notification centre. The folder is removed afterwards.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Moves the manual clock forward, firing timers in order.
    void advance(double seconds);
    void runUntilIdle();
    // Real-time wait for work handed to the main thread from other threads
    // (runs the loop while waiting, never sleeps blindly).
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 5.0);

    std::string root() const { return root_; }
    std::shared_ptr<foundation::ManualClock> clock() const { return clock_; }
    // Another fresh temporary folder (a second sandbox root, a resource
    // folder), removed after the test even when it fails early.
    std::string scratchFolder(const std::string& prefix = "zelvo-test");

private:
    std::string root_;
    std::shared_ptr<foundation::ManualClock> clock_;
    std::vector<std::string> scratch_;
};

// A fresh temporary folder, removed by `removeTree`.
std::string makeTempDir(const std::string& prefix = "zelvo-test");
void removeTree(const std::string& path);

// The diagnostics lines written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    int listener_ = 0;
};

// The diagnostics lines written while `action` runs.
std::vector<std::string> captureLog(const std::function<void()>& action);

} // namespace testsupport
