/*
 * The About page. loadView builds its views from the bundled "about.json": a background colour and
 * a list of label and text-view items. Items with known names are kept in members. viewDidLoad
 * then adds the header, places the footer and fills the version, identifier and system-name
 * labels, skipping any the resource did not define. The system name is parsed from os-release
 * files, whose path list can be replaced for tests.
 */
#include "account/ZVAboutViewController.h"

#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVPageSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/services/DeviceIdentifier.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

#include <cctype>
#include <map>
#include <string_view>

namespace {

// A function-local static holds the test override. nullopt means the standard paths; it is set
// through setOsReleaseFilesForTesting.
std::optional<std::vector<std::string>>& osReleaseFilesOverride()
{
    static std::optional<std::vector<std::string>> paths;
    return paths;
}

// A value of an os-release line: quoted with " or ' (backslash escapes the
// next character), or bare.
std::string osReleaseValue(std::string_view raw)
{
    // Trailing whitespace, including a '\r' left by CRLF lines, is trimmed before the quote check.
    // Bare values keep any leading spaces.
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back())))
        raw.remove_suffix(1);
    if (raw.empty() || (raw.front() != '"' && raw.front() != '\''))
        return std::string(raw);
    const char quote = raw.front();
    std::string value;
    // Reading stops at the first unescaped matching quote; an unterminated value runs to the end.
    // For example, 'A\'B' yields A'B.
    for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        // A backslash that is the last character has nothing to escape and is kept literally.
        if (raw[i] == '\\' && i + 1 < raw.size())
            ++i;
        value += raw[i];
    }
    return value;
}

ui::Rect rectFrom(const foundation::Value* value, const ui::Rect& fallback)
{
    const foundation::Array* parts = value ? value->array() : nullptr;
    // Needs exactly four numbers [x, y, width, height]. Any other shape yields the fallback, which
    // the caller gives as a zero rect.
    if (!parts || parts->size() != 4)
        return fallback;
    return {(*parts)[0].doubleValue(), (*parts)[1].doubleValue(), (*parts)[2].doubleValue(),
            (*parts)[3].doubleValue()};
}

std::optional<ui::Color> colorFrom(const foundation::Value* value)
{
    const foundation::Array* parts = value ? value->array() : nullptr;
    // Three or more numbers are read as 0–255 components; a fourth is alpha (default 1) and any
    // further elements are ignored.
    if (!parts || parts->size() < 3)
        return std::nullopt;
    const double alpha = parts->size() > 3 ? (*parts)[3].doubleValue(1) : 1;
    return ui::Color::rgb255((*parts)[0].doubleValue(), (*parts)[1].doubleValue(), (*parts)[2].doubleValue(), alpha);
}

ui::Font fontFrom(const foundation::Value* value, const ui::Font& fallback)
{
    const foundation::Array* parts = value ? value->array() : nullptr;
    // Expects [name, size]. Each element falls back separately to the fallback font's name or
    // size.
    if (!parts || parts->size() != 2)
        return fallback;
    return ui::Font::named((*parts)[0].stringValue(fallback.name), (*parts)[1].doubleValue(fallback.size));
}

ui::TextAlignment alignmentFrom(const foundation::Value* value)
{
    const std::string name = value ? value->stringValue() : std::string();
    if (name == "center")
        return ui::TextAlignment::Center;
    if (name == "right")
        return ui::TextAlignment::Right;
    // A missing value or any other name, "left" included, gives left alignment.
    return ui::TextAlignment::Left;
}

std::string stringAt(const foundation::Value& item, const std::string& key)
{
    const foundation::Value* value = item.find(key);
    // A missing key reads as an empty string.
    return value ? value->stringValue() : std::string();
}

} // namespace

void ZVAboutViewController::init() { setTitle("About"); }

void ZVAboutViewController::loadView()
{
    // The base loadView runs first so view() exists. On an unreadable resource the page stays
    // empty and every member stays null.
    ui::ViewController::loadView();
    auto root = view();

    auto path = foundation::Bundle::main().pathForResource("about", "json");
    auto text = path ? foundation::Files::readFile(*path) : std::nullopt;
    auto resource = text ? foundation::parseJson(*text) : std::nullopt;
    if (!resource || !resource->isDictionary()) {
        DIAG("The about page's interface resource is missing or unreadable");
        return;
    }
    if (auto background = colorFrom(resource->find("background")))
        root->setBackgroundColor(*background);

    const foundation::Value* views = resource->find("views");
    if (!views || !views->array())
        return;
    // Per-item defaults: a zero frame, HelveticaNeue-Light 15 and black. Items of any other type
    // are skipped silently.
    for (const foundation::Value& item : *views->array()) {
        const std::string type = stringAt(item, "type");
        const std::string name = stringAt(item, "name");
        const ui::Rect frame = rectFrom(item.find("frame"), {});
        const ui::Font font = fontFrom(item.find("font"), ui::Font::named("HelveticaNeue-Light", 15));
        const ui::Color color = colorFrom(item.find("color")).value_or(ui::Color::black());
        if (type == "label") {
            auto label = ui::create<ui::Label>(frame);
            label->setFont(font);
            label->setTextColor(color);
            label->setTextAlignment(alignmentFrom(item.find("alignment")));
            label->setBackgroundColor(ui::Color::clear());
            label->setText(stringAt(item, "text"));
            // Names bind labels to members. A later item with the same name replaces the earlier
            // binding, though both stay on screen.
            if (name == "lblAppVersion")
                lblAppVersion_ = label;
            else if (name == "lblMobileId")
                lblMobileId_ = label;
            else if (name == "lblIosVersion")
                lblIosVersion_ = label;
            // The key's presence alone turns on shrink-to-fit; its number becomes the minimum
            // scale.
            if (const foundation::Value* shrink = item.find("minimumScaleFactor")) {
                label->setAdjustsFontSizeToFitWidth(true);
                label->setMinimumScaleFactor(shrink->doubleValue());
            }
            root->addSubview(label);
        } else if (type == "textView") {
            auto textView = ui::create<ui::TextView>(frame);
            textView->setEditable(false);
            textView->setSelectable(false);
            textView->setBackgroundColor(ui::Color::clear());
            textView->setFont(font);
            textView->setTextColor(color);
            textView->setTextAlignment(alignmentFrom(item.find("alignment")));
            textView->setText(stringAt(item, "text"));
            if (name == "txtVwFooter")
                txtVwFooter_ = textView;
            root->addSubview(textView);
        }
    }
}

void ZVAboutViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto weakSelf = this->weakSelf<ZVAboutViewController>();
    // The back action holds the controller weakly, like the other screens' controls.
    auto header = zvpage::makeHeader("About", [weakSelf] {
        if (auto self = weakSelf.lock())
            self->pop();
    });
    view()->addSubview(header.view);
    header.view->addSubview(header.line);

    const int sh = ZVAppDelegate::getDevice()->screen_height();
    if (txtVwFooter_)
        txtVwFooter_->setFrame({10, double(sh - 75), 300, 60});
    // Each label is filled only if the resource defined it under the expected name.
    if (lblAppVersion_)
        lblAppVersion_->setText(appVersionText());
    if (lblMobileId_)
        lblMobileId_->setText(vendorIdentifier());
    if (lblIosVersion_)
        lblIosVersion_->setText(systemName());
}

void ZVAboutViewController::pop()
{
    // Prefers the explicitly set stack, then the enclosing container; with neither, it only logs.
    auto navigationController = navigationController_.lock();
    if (!navigationController)
        navigationController = zvpage::enclosingNavigationController(*this);
    if (!navigationController) {
        DIAG("The about page is in no navigation container");
        return;
    }
    navigationController->popViewControllerAnimated(true);
}

std::string ZVAboutViewController::appVersionText()
{
    auto& bundle = foundation::Bundle::main();
    const auto shortVersion = bundle.infoValue("CFBundleShortVersionString");
    const auto build = bundle.infoValue("CFBundleVersion");
    // Formats as "short (build)", for example "1.2 (34)". Missing keys leave empty parts, down to
    // " ()".
    return (shortVersion ? shortVersion->stringValue() : std::string()) + " (" +
           (build ? build->stringValue() : std::string()) + ")";
}

std::string ZVAboutViewController::systemNameFromOsRelease(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // Splits on '\n' and trims leading whitespace. Empty lines, '#' lines and lines without '='
    // are skipped. The key is everything before '=' with no trimming, and a repeated key keeps its
    // last value.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
            line.remove_prefix(1);
        const auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
            continue;
        fields[std::string(line.substr(0, equals))] = osReleaseValue(line.substr(equals + 1));
    }
    // PRETTY_NAME wins when non-empty. Otherwise NAME=Foo with VERSION_ID="2" gives "Foo 2"; if
    // either is empty, the two are joined without a space, e.g. just "Foo".
    if (!fields["PRETTY_NAME"].empty())
        return fields["PRETTY_NAME"];
    const std::string& name = fields["NAME"];
    const std::string& version = fields["VERSION_ID"];
    return name.empty() || version.empty() ? name + version : name + " " + version;
}

std::string ZVAboutViewController::systemName()
{
    static const std::vector<std::string> standard{"/etc/os-release", "/usr/lib/os-release"};
    // Files are tried in order, /etc first, and unreadable ones are skipped. The first file that
    // yields a non-empty name wins; if none does, the result is "Linux".
    for (const auto& path : osReleaseFilesOverride().value_or(standard)) {
        if (auto text = foundation::Files::readFile(path))
            if (auto name = systemNameFromOsRelease(*text); !name.empty())
                return name;
    }
    return "Linux";
}

void ZVAboutViewController::setOsReleaseFilesForTesting(std::optional<std::vector<std::string>> paths)
{
    osReleaseFilesOverride() = std::move(paths);
}

std::string ZVAboutViewController::vendorIdentifier()
{
    // A device identifier scoped to the fixed domain and key given here.
    return services::DeviceIdentifier::identifierForDomain("com.pranvel", "identifierForVendor");
}
