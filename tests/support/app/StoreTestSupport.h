#pragma once

#include "app/api/CoreDataManager.h"
#include "app/api/ZVAPIMapper.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/ObjectManager.h"
#include "tests/support/SandboxFixture.h"

#include <memory>
#include <string>
#include <vector>

// A fresh object store in the test's sandbox, built as the app builds it
// (the API client's store over the shipped model), and a log recorder.
class StoreTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        mapper = ZVAPIMapper::create();
        context = CoreDataManager::instance().managedObjectContext();
        ASSERT_TRUE(context);
    }

    void TearDown() override
    {
        stopRecordingLog();
        context.reset();
        store::ObjectManager::setShared(nullptr);
        SandboxTest::TearDown();
    }

    // A second context on the same file: what a later run would read.
    std::shared_ptr<store::Context> reopen()
    {
        auto other = store::Context::open(CoreDataManager::instance().managedObjectModel(), context->path());
        EXPECT_TRUE(other);
        return other;
    }

    void recordLog()
    {
        stopRecordingLog();
        logLines.clear();
        listener_ = foundation::Log::addListener([this](const std::string& line) { logLines.push_back(line); });
    }
    void stopRecordingLog()
    {
        if (listener_ >= 0)
            foundation::Log::removeListener(listener_);
        listener_ = -1;
    }

    std::shared_ptr<ZVAPIMapper> mapper;
    std::shared_ptr<store::Context> context;
    std::vector<std::string> logLines;

private:
    int listener_ = -1;
};
