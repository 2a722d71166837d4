/*
 * Builds a route button that covers the view, keeps its alpha in step with whether AudioRoutes
 * offers a wireless route, and on a tap shows the sound server's outputs as alert buttons that
 * choose one. Alpha changes go to observers kept in an id-ordered map; the open list is held
 * weakly and closed when the view leaves its window.
 */
#include "platform/media/VolumeView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioRoutes.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"

#include <vector>

namespace media {

void VolumeView::initWithFrame(const ui::Rect& frame)
{
    View::initWithFrame(frame);
    routeButton_ = ui::Button::create(ui::ButtonType::Custom, {0, 0, frame.width, frame.height});
    routeButton_->setAccessibilityLabel(std::string("Audio Output"));
    // The button action and the route notification capture a weak pointer, so they do nothing once
    // the view is gone and do not keep it alive.
    std::weak_ptr<VolumeView> weak = weakSelf<VolumeView>();
    routeButton_->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock())
            self->showRoutes();
    });
    addSubview(routeButton_);
    routesToken_ = foundation::NotificationCenter::defaultCenter().observe(
        AudioRoutes::kAudioRoutesDidChangeNotification, [weak](const foundation::Notification&) {
            if (auto self = weak.lock())
                self->routesChanged();
        });
    // Sets the initial alpha from the routes known now, rather than waiting for the first
    // notification.
    routesChanged();
}

void VolumeView::setShowsRouteButton(bool shows)
{
    showsRouteButton_ = shows;
    // Hiding is separate from alpha, so a hidden button stays hidden while routes come and go.
    routeButton_->setHidden(!shows);
}

void VolumeView::routesChanged() { setRouteButtonAlpha(AudioRoutes::shared().wirelessRoutesAvailable() ? 1.0 : 0.0); }

void VolumeView::setRouteButtonAlpha(double alpha)
{
    routeButton_->setAlpha(alpha);
    // Observers are copied first so that one may add or remove observers while it is called; each
    // is given the alpha read back from the button.
    std::vector<AlphaObserver> observers;
    for (const auto& [id, observer] : observers_)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(*routeButton_, routeButton_->alpha());
}

int VolumeView::addAlphaObserver(AlphaObserver observer)
{
    const int id = nextObserver_++;
    observers_[id] = std::move(observer);
    return id;
}

void VolumeView::removeAlphaObserver(int id) { observers_.erase(id); }

ui::Size VolumeView::sizeThatFits(ui::Size) const
{
    const ui::Rect button = routeButton_->frame();
    // Ignores the proposed size and answers the button's far corner; a 44×30 button at the origin
    // gives 44×30.
    return {button.x + button.width, button.y + button.height};
}

void VolumeView::showRoutes()
{
    auto& routes = AudioRoutes::shared();
    const auto& outputs = routes.outputs();
    if (outputs.empty()) {
        // A route a setting names, with no sound server to move playback.
        auto route = routes.wirelessRouteName();
        if (!route)
            return;
        auto alert = ui::AlertView::make(std::string(kRouteListTitle),
                                         *route + " is chosen in the desktop's sound settings.");
        alert->addButton("OK");
        alert->show();
        routeList_ = alert;
        return;
    }
    // The outputs, the one playing marked; a choice moves playback there.
    auto alert = ui::AlertView::make(std::string(kRouteListTitle), std::nullopt);
    const auto& chosen = routes.chosenOutput();
    // Each entry marks the current choice and, when picked, passes its output name, or nothing for
    // the server's default, to chooseOutput.
    auto entry = [&](const std::string& title, bool current, std::optional<std::string> name) {
        alert->addButton(current ? std::string(kChosenMark) + title : title, ui::AlertView::ButtonKind::Default,
                         [name] { AudioRoutes::shared().chooseOutput(name); });
    };
    entry(kThisComputer, !chosen, std::nullopt);
    for (const auto& output : outputs)
        entry(output.description, chosen == output.name, output.name);
    alert->addButton("Cancel", ui::AlertView::ButtonKind::Cancel);
    alert->show();
    routeList_ = alert;
}

std::shared_ptr<ui::AlertView> VolumeView::routeList() const
{
    auto list = routeList_.lock();
    // A list that is no longer visible counts as none.
    return list && list->isVisible() ? list : nullptr;
}

void VolumeView::dismissRouteList()
{
    if (auto list = routeList())
        list->dismiss(false);
    routeList_.reset();
}

void VolumeView::didMoveToWindow()
{
    View::didMoveToWindow();
    if (!window())
        dismissRouteList();
}

} // namespace media
