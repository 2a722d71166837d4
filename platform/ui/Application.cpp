#include "platform/ui/Application.h"

#include "platform/foundation/RunLoop.h"

namespace ui {

Application& Application::shared()
{
    static Application application;
    return application;
}

int Application::run(std::shared_ptr<ApplicationDelegate> delegate, const foundation::Dictionary& options)
{
    setDelegate(std::move(delegate));
    if (!delegate_ || !delegate_->didFinishLaunching(*this, options))
        return 1;
    foundation::RunLoop::main().run();
    return 0;
}

} // namespace ui
