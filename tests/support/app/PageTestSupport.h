#pragma once

#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "app/SSTextField.h"
#include "app/ZVAppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/app/AppTestSupport.h"

#include <memory>
#include <string>
#include <vector>

// A stack in a window of the chosen screen height, with the device metrics
// to match (restored afterwards), its bar hidden as in every stack of the
// app, and the log lines written meanwhile.
class PageTest : public AppTest {
protected:
    // A little more than a push or pop slide.
    static constexpr double kSlide = 0.31;

    void SetUp() override
    {
        AppTest::SetUp();
        auto device = ZVAppDelegate::getDevice();
        savedDevice_ = *device;
        savedScreenHeight_ = ui::Screen::main().bounds().height;
        listener_ = foundation::Log::addListener([this](const std::string& line) { logLines.push_back(line); });
    }

    void TearDown() override
    {
        foundation::Log::removeListener(listener_);
        if (window)
            window->setRootViewController(nullptr);
        *ZVAppDelegate::getDevice() = savedDevice_;
        ui::Screen::main().setHeight(savedScreenHeight_);
        SSTextField::setSystemVersionOverride(std::nullopt);
        AppTest::TearDown();
    }

    // 568 (4-inch) or 480 (3.5-inch).
    void useScreenHeight(double height)
    {
        ui::Screen::main().setHeight(height);
        *ZVAppDelegate::getDevice() = Device(height, 2.0);
    }

    std::shared_ptr<ALNavigationController> showStack(std::shared_ptr<ui::ViewController> root)
    {
        auto stack = ALNavigationController::create(root);
        stack->toggleNavigationBarVisibilityAnimated(false);
        // The root's view fills the content, as pushed screens' views do.
        root->view()->setFrame(stack->contentView()->bounds());
        window = ui::Window::create(ui::Screen::main().bounds());
        window->setRootViewController(stack);
        window->makeKeyAndVisible();
        runUntilIdle();
        driver = ui::UIDriver(window);
        return stack;
    }

    bool logged(const std::string& part) const
    {
        for (const auto& line : logLines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::shared_ptr<ui::Window> window;
    ui::UIDriver driver;
    std::vector<std::string> logLines;

private:
    Device savedDevice_;
    double savedScreenHeight_ = 568;
    int listener_ = 0;
};
