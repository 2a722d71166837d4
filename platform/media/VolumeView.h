#pragma once

#include "platform/ui/View.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace foundation {
class ObserverToken;
}
namespace ui {
class AlertView;
class Button;
} // namespace ui

namespace media {

// The output controls a player puts on screen: the route button, whose
// alpha is 1 while a wireless route can be chosen (AudioRoutes) and 0
// otherwise, so it shows only then. A tap on it opens the list of the sound
// server's outputs ("Audio Output": "This Computer" for the server's
// default, then each output by name, the playing one marked), and a choice
// moves playback there; with only a route a setting names, it says where
// that route is chosen. The desktop owns the volume: a volume slider is
// never drawn, whatever `showsVolumeSlider` says.
//
// Changes of the route button's alpha made through the view (the route
// source's, or `setRouteButtonAlpha`) are told to the alpha observers.
class VolumeView : public ui::View {
public:
    static constexpr const char* kRouteListTitle = "Audio Output";
    static constexpr const char* kThisComputer = "This Computer";
    static constexpr const char* kChosenMark = "\u2713 ";

    using AlphaObserver = std::function<void(ui::Button& button, double alpha)>;

    void initWithFrame(const ui::Rect& frame) override;

    bool showsVolumeSlider() const { return showsVolumeSlider_; }
    void setShowsVolumeSlider(bool shows) { showsVolumeSlider_ = shows; }
    bool showsRouteButton() const { return showsRouteButton_; }
    void setShowsRouteButton(bool shows);

    const std::shared_ptr<ui::Button>& routeButton() const { return routeButton_; }
    void setRouteButtonAlpha(double alpha);
    // Answers an id for `removeAlphaObserver`.
    int addAlphaObserver(AlphaObserver observer);
    void removeAlphaObserver(int id);

    // The list (or the word on the chosen route) the route button opened,
    // while it is up; none otherwise.
    std::shared_ptr<ui::AlertView> routeList() const;
    // Closes that list, as its owner goes (a player closing): at once,
    // choosing nothing. The list also closes when this view leaves its
    // window.
    void dismissRouteList();
    void didMoveToWindow() override;

    // Just around the route button.
    ui::Size sizeThatFits(ui::Size size) const override;
    std::string typeName() const override { return "VolumeView"; }

protected:
    VolumeView() = default;

private:
    void routesChanged();
    void showRoutes();

    std::shared_ptr<ui::Button> routeButton_;
    bool showsVolumeSlider_ = true;
    bool showsRouteButton_ = true;
    std::shared_ptr<foundation::ObserverToken> routesToken_;
    std::weak_ptr<ui::AlertView> routeList_;
    std::map<int, AlphaObserver> observers_;
    int nextObserver_ = 1;
};

} // namespace media
