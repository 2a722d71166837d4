/*
 * Builds an AlertView with the system theme, adding its buttons as a cancel button first and then
 * default buttons in the given order.
 */
#include "platform/ui/SystemAlertView.h"

namespace ui {

std::shared_ptr<SystemAlertView> SystemAlertView::make(const std::optional<std::string>& title,
                                                       const std::optional<std::string>& message,
                                                       const std::optional<std::string>& cancelButtonTitle,
                                                       const std::vector<std::string>& otherButtonTitles)
{
    auto alert = create<SystemAlertView>();
    alert->setTitle(title);
    alert->setMessage(message);
    if (cancelButtonTitle)
        alert->addButton(*cancelButtonTitle, ButtonKind::Cancel);
    for (const std::string& other : otherButtonTitles)
        alert->addButton(other, ButtonKind::Default);
    return alert;
}

void SystemAlertView::initWithFrame(const Rect& frame)
{
    AlertView::initWithFrame(frame);
    // The theme is set after the base initialisation, so it replaces whatever theme that set.
    setTheme(Theme::system());
}

} // namespace ui
