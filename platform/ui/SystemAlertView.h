#pragma once

#include "platform/ui/AlertView.h"

#include <optional>
#include <string>
#include <vector>

namespace ui {

// The phone's own alert: white box, black title and message, blue button
// titles parted by hairlines (the cancel button's in a heavier face). Same
// behaviour as AlertView.
class SystemAlertView : public AlertView {
public:
    // A title, a message, a cancel button (none when absent) and further
    // default buttons, in that order.
    static std::shared_ptr<SystemAlertView> make(const std::optional<std::string>& title,
                                                 const std::optional<std::string>& message,
                                                 const std::optional<std::string>& cancelButtonTitle = std::string("OK"),
                                                 const std::vector<std::string>& otherButtonTitles = {});

    void initWithFrame(const Rect& frame) override;
    std::string typeName() const override { return "SystemAlertView"; }

protected:
    SystemAlertView() = default;
};

} // namespace ui
