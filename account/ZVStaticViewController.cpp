/*
 * Shows one bundled HTML resource in a web view below a header made by zvpage, whose back button
 * pops the page. viewDidLoad builds the header and the web view and fills the web view with the
 * text from loadPage; updateViewConstraints then pins the web view with constraints. Link taps
 * reach the callback from setOnLinkActivated through a weak reference to the controller. pop uses
 * the stack given to setNavigationController and otherwise the container found around the page.
 */
#include "account/ZVStaticViewController.h"

#include "app/ALNavigationController.h"
#include "app/ZVPageSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/WebView.h"

ZVStaticViewController::ZVStaticViewController(std::string contentFilename, std::string title)
    : contentFilename_(std::move(contentFilename)), initialTitle_(std::move(title))
{
}

// The header built in viewDidLoad reads title(), which this sets from the constructor's title.
void ZVStaticViewController::init() { setTitle(initialTitle_); }

void ZVStaticViewController::setOnLinkActivated(std::function<void(const std::string& url)> callback)
{
    onLinkActivated_ = std::move(callback);
}

std::optional<std::string> ZVStaticViewController::loadPage(const std::string& contentFilename)
{
    // Looks the name up with the "html" extension in the main bundle; a missing resource gives
    // nothing instead of an error.
    auto path = foundation::Bundle::main().pathForResource(contentFilename, "html");
    if (!path)
        return std::nullopt;
    return foundation::Files::readFile(*path);
}

void ZVStaticViewController::viewDidLoad()
{
    auto root = view();
    root->setBackgroundColor(zvpage::pageBackgroundColor());

    // The header and web view closures hold the controller weakly, so they do not keep it alive; a
    // tap that comes after it is gone does nothing.
    auto weakSelf = this->weakSelf<ZVStaticViewController>();
    auto header = zvpage::makeHeader(title(), [weakSelf] {
        if (auto self = weakSelf.lock())
            self->pop();
    });
    root->addSubview(header.view);

    // Starts 320 wide from kContentTop to the bottom of the root; updateViewConstraints later
    // positions it by constraints instead.
    web_ = ui::create<ui::WebView>({0, kContentTop, 320, root->bounds().height - kContentTop});
    web_->setOnLinkActivated([weakSelf](const std::string& url) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        DIAG_NOTE("Link tapped on %@: %@", self->contentFilename_, url);
        if (self->onLinkActivated_)
            self->onLinkActivated_(url);
    });
    // A missing page leaves the web view empty.
    if (auto html = loadPage(contentFilename_))
        web_->loadHTMLString(*html, std::nullopt);
    else
        DIAG("No page named %@.html", contentFilename_);
    root->addSubview(web_);

    header.view->addSubview(header.line);
    root->setNeedsUpdateConstraints();
}

void ZVStaticViewController::updateViewConstraints()
{
    ui::ViewController::updateViewConstraints();
    auto root = view();
    // Every root constraint goes, including any added elsewhere, so calling this again does not
    // pile up duplicate web constraints.
    root->removeConstraints(root->constraints());
    // Before viewDidLoad has made the web view there is nothing to pin.
    if (!web_)
        return;
    web_->setTranslatesAutoresizingMaskIntoConstraints(false);
    const std::map<std::string, std::shared_ptr<ui::View>> views{{"web", web_}};
    // The page starts below the header's line (y 55, 1 point high), which a
    // web view from y 55 would cover.
    root->addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat("V:|-56-[web]|", views));
    root->addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat("H:|[web(320)]|", views));
}

void ZVStaticViewController::pop()
{
    if (isViewLoaded())
        view()->endEditing(true);
    // A stack that was never set, or has since been freed, falls back to the container that
    // encloses this page.
    auto navigationController = navigationController_.lock();
    if (!navigationController)
        navigationController = zvpage::enclosingNavigationController(*this);
    if (!navigationController) {
        DIAG("%@ is in no navigation container", contentFilename_);
        return;
    }
    navigationController->popViewControllerAnimated(true);
}
