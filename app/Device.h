#pragma once

// Screen metrics for layout, measured once from the main screen.
class Device {
public:
    Device();
    // Measured from a given screen (tests, other screen sizes).
    Device(double screenHeight, double screenScale);

    bool is_retina() const { return is_retina_; }
    void setIs_retina(bool v) { is_retina_ = v; }
    // The 4-inch screen: bounds exactly 568 points high.
    bool is_iphone5() const { return is_iphone5_; }
    void setIs_iphone5(bool v) { is_iphone5_ = v; }
    // Usable height below the status bar: 548 on the 4-inch screen, else 460.
    int screen_height() const { return screen_height_; }
    void setScreen_height(int v) { screen_height_ = v; }
    // screen_height - 85.
    int content_view_height() const { return content_view_height_; }
    void setContent_view_height(int v) { content_view_height_ = v; }

private:
    void measure(double screenHeight, double screenScale);

    bool is_retina_ = false;
    bool is_iphone5_ = false;
    int screen_height_ = 460;
    int content_view_height_ = 375;
};
