#include "platform/ui/host/SdlHost.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/host/WindowFit.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace ui {

namespace {

// The app's icon from the bundle ("AppIcon.png") on the window, for the
// desktop's task bar and switcher; without one the desktop's default shows.
void setWindowIcon(SDL_Window* window)
{
    auto path = foundation::Bundle::main().pathForResource("AppIcon", "png");
    if (!path)
        return;
    cairo_surface_t* image = cairo_image_surface_create_from_png(path->c_str());
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS
        && cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
        cairo_surface_flush(image);
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            cairo_image_surface_get_data(image), cairo_image_surface_get_width(image),
            cairo_image_surface_get_height(image), 32, cairo_image_surface_get_stride(image), SDL_PIXELFORMAT_ARGB8888);
        if (icon) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
    }
    cairo_surface_destroy(image);
}

} // namespace

namespace {

constexpr Uint32 kFrameInterval = 16;            // ms between frames after changes
constexpr Uint32 kAnimationFrameInterval = 33;   // ms between frames while animating
constexpr int kTurnsPerPass = 100;
constexpr double kWheelPoints = 40;              // points scrolled per wheel notch

std::atomic<bool> gStopRequested{false};
SdlHost::MediaKeyHandler gMediaKeyHandler;

// The media keys the host passes on, by the name the handler gets.
const char* mediaKeyName(SDL_Keycode key)
{
    switch (key) {
    case SDLK_AUDIOPLAY: return "AudioPlay";
    case SDLK_AUDIOSTOP: return "AudioStop";
    case SDLK_AUDIONEXT: return "AudioNext";
    case SDLK_AUDIOPREV: return "AudioPrev";
    case SDLK_AUDIOFASTFORWARD: return "AudioFastForward";
    case SDLK_AUDIOREWIND: return "AudioRewind";
    default: return nullptr;
    }
}
std::atomic<bool> gRunning{false};
// The desktop window while `run` shows it (main thread).
SDL_Window* gShownWindow = nullptr;

// The event that wakes the window's loop when another thread posts work to
// the main run loop; at most one is on its way at a time.
Uint32 gWakeEvent = static_cast<Uint32>(-1);
std::atomic<bool> gWakePending{false};

void wakeWindowLoop()
{
    if (gWakeEvent == static_cast<Uint32>(-1) || gWakePending.exchange(true))
        return;
    SDL_Event event{};
    event.type = gWakeEvent;
    if (SDL_PushEvent(&event) != 1)
        gWakePending.store(false);
}

// The window minimised or hidden sends the app to the background; restored
// or shown again, it comes back to the foreground.
void windowLifecycle(Uint8 windowEvent)
{
    switch (windowEvent) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        Application::shared().enterBackground();
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
        Application::shared().enterForeground();
        break;
    default:
        break;
    }
}

// Milliseconds the window's loop may sleep: until the next event, the run
// loop's next work or the next frame due, whichever comes first; -1: until
// the next event.
int waitMilliseconds(double secondsToWork, bool frameWanted, Uint32 sinceFrame, Uint32 frameInterval)
{
    double wait = secondsToWork;
    if (frameWanted)
        wait = std::min(wait, sinceFrame >= frameInterval ? 0.0 : (frameInterval - sinceFrame) / 1000.0);
    if (std::isinf(wait))
        return -1;
    // Rounded up, so the loop wakes when the work is due, not just before.
    return static_cast<int>(std::min(std::ceil(std::max(wait, 0.0) * 1000), 24.0 * 3600 * 1000));
}

const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Window units per point: $ZELVO_WINDOW_SCALE, else what suits the display
// the window opens on (its usable area and density).
double windowScale(int display, Size points)
{
    if (const char* text = std::getenv("ZELVO_WINDOW_SCALE"); text && *text) {
        if (auto value = parseWindowScale(text))
            return *value;
        std::fprintf(stderr, "Ignoring ZELVO_WINDOW_SCALE=%s (expected a number from 0.5 to 4)\n", text);
    }
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 && SDL_GetDisplayBounds(display, &usable) != 0)
        usable = {};
    float dpi = 0;
    if (SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0)
        dpi = 0;
    return chooseWindowScale(points, {static_cast<double>(usable.w), static_cast<double>(usable.h)}, dpi);
}

bool animating(const View& view)
{
    if (view.isHidden())
        return false;
    if (view.hasRunningAnimations())
        return true;
    for (const auto& sub : view.subviews())
        if (animating(*sub))
            return true;
    return false;
}

TextInput* textInputOf(const std::shared_ptr<Window>& window)
{
    auto responder = window ? window->firstResponder() : nullptr;
    return dynamic_cast<TextInput*>(responder.get());
}

// The SDL objects of one run, released in order.
struct Session {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    Size points;   // the content's size

    ~Session()
    {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window) {
            if (gShownWindow == window)
                gShownWindow = nullptr;
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    // The window's pixels (more than its size in window units on a display
    // that scales windows) and where the content goes in them.
    Size pixels() const
    {
        int width = 0, height = 0;
        if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0)
            return {};
        return {static_cast<double>(width), static_cast<double>(height)};
    }
    ContentFit fit() const { return fitContent(points, pixels()); }

    // A mouse position (window units) as a point of the content.
    Point pointAt(int x, int y) const
    {
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        const Size area = pixels();
        const double sx = width > 0 ? area.width / width : 1;
        const double sy = height > 0 ? area.height / height : 1;
        return fit().pointAt({x * sx, y * sy});
    }

    // The content turned between portrait and landscape (Window's shown
    // size): the window takes the new proportions at the same size a point.
    void reshape(Size shown)
    {
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        const double perPoint = points.width > 0 && points.height > 0
                                    ? std::min(width / points.width, height / points.height)
                                    : 1;
        points = shown;
        SDL_SetWindowMinimumSize(window, static_cast<int>(std::lround(shown.width / 2)),
                                 static_cast<int>(std::lround(shown.height / 2)));
        SDL_SetWindowSize(window, static_cast<int>(std::lround(shown.width * perPoint)),
                          static_cast<int>(std::lround(shown.height * perPoint)));
    }

    // Shows the image, drawn for `fit`, in its frame; black bars around it.
    bool present(const RenderedImage& image, const ContentFit& fit)
    {
        if (!texture || textureWidth != image.width || textureHeight != image.height) {
            if (texture)
                SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, image.width,
                                        image.height);
            textureWidth = image.width;
            textureHeight = image.height;
            if (!texture)
                return false;
        }
        if (image.width > 0 && image.height > 0)
            SDL_UpdateTexture(texture, nullptr, image.pixels.data(), image.stride);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        const SDL_Rect frame{static_cast<int>(std::lround(fit.frame.x)), static_cast<int>(std::lround(fit.frame.y)),
                             image.width, image.height};
        SDL_RenderCopy(renderer, texture, nullptr, &frame);
        SDL_RenderPresent(renderer);
        return true;
    }

    void presentBlank()
    {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
    }
};

// Scrolls the scroll view under the point (window coordinates) by a wheel
// movement, kept inside its content.
void scrollWheel(const std::shared_ptr<Window>& window, Point point, double dx, double dy)
{
    for (auto view = window->hitTest(point); view; view = view->superview()) {
        auto* scroll = dynamic_cast<ScrollView*>(view.get());
        if (!scroll || !scroll->isScrollEnabled())
            continue;
        Point low = scroll->minimumContentOffset();
        Point high = scroll->maximumContentOffset();
        Point offset = scroll->contentOffset();
        Point target{std::clamp(offset.x + dx, low.x, std::max(low.x, high.x)),
                     std::clamp(offset.y + dy, low.y, std::max(low.y, high.y))};
        if (target == offset)
            continue;   // at its end: an outer scroll view may move
        scroll->setContentOffset(target, false);
        return;
    }
}

} // namespace

void SdlHost::setMediaKeyHandler(MediaKeyHandler handler) { gMediaKeyHandler = std::move(handler); }

bool SdlHost::displayAvailable()
{
    return *environment("DISPLAY") || *environment("WAYLAND_DISPLAY");
}

void SdlHost::requestStop()
{
    gStopRequested.store(true);
    if (gRunning.load()) {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    }
}

bool SdlHost::raiseWindow()
{
    if (!gShownWindow)
        return false;
    SDL_ShowWindow(gShownWindow);
    SDL_RestoreWindow(gShownWindow);
    SDL_RaiseWindow(gShownWindow);
    return true;
}

int SdlHost::run(std::shared_ptr<Window> pinned, double scale, const std::string& title)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "Cannot open a window: no display (%s)\n", SDL_GetError());
        SDL_Quit();
        return kNoDisplay;
    }
    Session session;
    // SDL falls back to drivers that show nothing when no display answers;
    // they only count when asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && driver != environment("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "Cannot open a window: no display answers (DISPLAY=%s, WAYLAND_DISPLAY=%s)\n",
                     environment("DISPLAY"), environment("WAYLAND_DISPLAY"));
        return kNoDisplay;
    }
    if (!(scale > 0))
        scale = 2;

    auto target = [&pinned] { return pinned ? pinned : Window::keyWindow(); };
    const auto shown = target();
    const Size points = shown ? shown->bounds().size() : Screen::main().bounds().size();
    session.points = points;
    constexpr int kDisplay = 0;
    const double unitsPerPoint = windowScale(kDisplay, points);

    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    session.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(kDisplay),
                                      SDL_WINDOWPOS_CENTERED_DISPLAY(kDisplay),
                                      static_cast<int>(std::lround(points.width * unitsPerPoint)),
                                      static_cast<int>(std::lround(points.height * unitsPerPoint)),
                                      SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    if (!session.window) {
        std::fprintf(stderr, "Cannot open a window: %s\n", SDL_GetError());
        return kNoDisplay;
    }
    session.renderer = SDL_CreateRenderer(session.window, -1, SDL_RENDERER_ACCELERATED);
    if (!session.renderer)
        session.renderer = SDL_CreateRenderer(session.window, -1, SDL_RENDERER_SOFTWARE);
    if (!session.renderer) {
        std::fprintf(stderr, "Cannot draw into the window: %s\n", SDL_GetError());
        return kNoDisplay;
    }
    setWindowIcon(session.window);
    gShownWindow = session.window;
    // Any size the user drags it to: the content keeps its proportions.
    SDL_SetWindowMinimumSize(session.window, static_cast<int>(std::lround(points.width / 2)),
                             static_cast<int>(std::lround(points.height / 2)));
    SDL_StartTextInput();
    // Making the renderer may hide and show the window again: that is no
    // leaving of the app. The first frame is drawn anyway.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);

    auto& loop = foundation::RunLoop::main();
    if (gWakeEvent == static_cast<Uint32>(-1))
        gWakeEvent = SDL_RegisterEvents(1);
    gWakePending.store(false);
    loop.setWakeHandler(wakeWindowLoop);
    gRunning.store(true);
    bool dirty = true;
    bool mouseDown = false;
    std::set<std::string> mediaKeysDown;
    Uint32 lastFrame = 0;
    Point mouse;

    while (!gStopRequested.load()) {
        auto window = target();
        // The pointer in the window's own coordinates (turned back when the
        // window is shown turned).
        auto pointer = [&session, &window](int x, int y) {
            const Point shown = session.pointAt(x, y);
            return window ? window->canvasPoint(shown) : shown;
        };
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
            case SDL_QUIT:
                gStopRequested.store(true);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    dirty = true;
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mouseDown && window) {
                    mouseDown = false;
                    window->sendTouchCancelled();
                }
                windowLifecycle(event.window.event);
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    for (const auto& key : mediaKeysDown)
                        if (gMediaKeyHandler)
                            gMediaKeyHandler(key, false);
                    mediaKeysDown.clear();
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button == SDL_BUTTON_LEFT && window && !mouseDown) {
                    mouseDown = true;
                    mouse = pointer(event.button.x, event.button.y);
                    window->sendTouchBegan(mouse);
                }
                break;
            case SDL_MOUSEMOTION:
                mouse = pointer(event.motion.x, event.motion.y);
                if (mouseDown && window)
                    window->sendTouchMoved(mouse);
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button == SDL_BUTTON_LEFT && mouseDown) {
                    mouseDown = false;
                    mouse = pointer(event.button.x, event.button.y);
                    if (window)
                        window->sendTouchEnded(mouse);
                }
                break;
            case SDL_MOUSEWHEEL:
                if (window && !mouseDown) {
                    double sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                    scrollWheel(window, mouse, -event.wheel.x * sign * kWheelPoints, -event.wheel.y * sign * kWheelPoints);
                }
                break;
            case SDL_TEXTINPUT:
                if (auto* input = textInputOf(window); input && std::string_view(event.text.text) != "\t")
                    input->insertText(event.text.text);
                break;
            case SDL_KEYUP:
                if (const char* name = mediaKeyName(event.key.keysym.sym); name && mediaKeysDown.erase(name)
                                                                           && gMediaKeyHandler)
                    gMediaKeyHandler(name, false);
                break;
            case SDL_KEYDOWN:
                if (const char* name = mediaKeyName(event.key.keysym.sym)) {
                    if (!event.key.repeat && mediaKeysDown.insert(name).second && gMediaKeyHandler)
                        gMediaKeyHandler(name, true);
                    break;
                }
                if (auto* input = textInputOf(window)) {
                    SDL_Keycode key = event.key.keysym.sym;
                    if (key == SDLK_BACKSPACE)
                        input->deleteBackward();
                    else if (key == SDLK_RETURN || key == SDLK_KP_ENTER)
                        input->pressReturn();
                    else if (key == SDLK_TAB)
                        Keyboard::tab(window->firstResponder(), (event.key.keysym.mod & KMOD_SHIFT) != 0);
                }
                break;
            default:
                if (event.type == gWakeEvent) {
                    gWakePending.store(false);
                    continue;   // the run loop's turns below do the work
                }
                break;
            }
            if (event.type != SDL_MOUSEMOTION || mouseDown)
                dirty = true;
        }
        if (gStopRequested.load())
            break;

        for (int turn = 0; turn < kTurnsPerPass && loop.runOnce(); ++turn)
            dirty = true;

        window = target();
        const bool moving = window && animating(*window);
        const Uint32 now = SDL_GetTicks();
        const Uint32 interval = moving ? kAnimationFrameInterval : kFrameInterval;
        if ((dirty || moving) && now - lastFrame >= interval) {
            if (window) {
                Window::layoutAllWindows();
                if (window->shownSize() != session.points)
                    session.reshape(window->shownSize());
                // Drawn at the pixels the window shows it at, so it stays
                // sharp at any size; at `scale` while the window has none.
                ContentFit fit = session.fit();
                if (!(fit.scale > 0))
                    fit = {scale, {0, 0, session.points.width * scale, session.points.height * scale}};
                session.present(Renderer::renderShown(*window, fit.scale), fit);
            } else {
                session.presentBlank();
            }
            lastFrame = now;
            dirty = false;
        }

        const int wait = waitMilliseconds(loop.secondsUntilNextWork(), dirty || moving, SDL_GetTicks() - lastFrame,
                                          interval);
        if (wait != 0 && !gStopRequested.load())
            SDL_WaitEventTimeout(nullptr, wait);
    }

    loop.setWakeHandler(nullptr);
    if (auto window = target(); window && mouseDown)
        window->sendTouchCancelled();
    SDL_StopTextInput();
    gRunning.store(false);
    gStopRequested.store(false);   // a stop asked before `run` began still counted
    return 0;
}

} // namespace ui
