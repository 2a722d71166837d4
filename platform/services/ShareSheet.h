#pragma once

#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Button;
class Image;
class ImageView;
class Label;
} // namespace ui

namespace services {

// A post to a social service, composed in a small sheet over the screen:
// the text, the links and the images the app hands it, a "Cancel" and a
// "Post" button. Posting hands the service's web share page, filled with the
// first link and the text, to the desktop (`xdg-open` with an argument
// vector, never a shell); the user finishes the post there. Images are shown
// but cannot travel through a share page.
//
// Content may be added until the sheet is posted or cancelled, also while it
// is shown: an image that arrives after the sheet came up is accepted. The
// completion handler gets the result once. Present it modally; the handler
// usually dismisses it. Main thread only.
class ShareSheet : public ui::ViewController {
public:
    enum class Service { Facebook };
    enum class Result { Cancelled, Done };

    using Completion = std::function<void(Result)>;
    // Opens a share page instead of the desktop (tests, the headless driver);
    // answers whether it opened it.
    using Poster = std::function<bool(const std::string& pageURL, const ShareSheet& sheet)>;

    Service serviceType() const { return service_; }
    // "Facebook".
    std::string serviceName() const;

    // Each answers false (and changes nothing) once the sheet was posted or
    // cancelled; links other than http and https are refused too.
    bool setInitialText(std::string text);
    bool addURL(const std::string& url);
    bool addImage(std::shared_ptr<ui::Image> image);

    const std::string& initialText() const { return text_; }
    const std::vector<std::string>& urls() const { return urls_; }
    const std::vector<std::shared_ptr<ui::Image>>& images() const { return images_; }
    bool isFinished() const { return result_.has_value(); }
    std::optional<Result> result() const { return result_; }

    void setCompletionHandler(Completion completion) { completion_ = std::move(completion); }

    // The service's web page that shares the first link with the text.
    std::string sharePageURL() const;

    // Opens the share page, then finishes with Done; when the page cannot be
    // opened the sheet stays up and answers false.
    bool post();
    // Finishes with Cancelled.
    void cancel();

    static void setPosterForTesting(Poster poster);

    void loadView() override;
    void viewDidLoad() override;

    // The sheet's parts (tests and the driver read them).
    std::shared_ptr<ui::Label> textLabel() const { return textLabel_; }
    std::shared_ptr<ui::Label> linkLabel() const { return linkLabel_; }
    std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }

protected:
    explicit ShareSheet(Service service = Service::Facebook) : service_(service) {}

private:
    void finish(Result result);
    void refresh();

    Service service_;
    std::string text_;
    std::vector<std::string> urls_;
    std::vector<std::shared_ptr<ui::Image>> images_;
    std::optional<Result> result_;
    Completion completion_;

    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::Label> linkLabel_;
    std::shared_ptr<ui::ImageView> imageView_;
};

} // namespace services
