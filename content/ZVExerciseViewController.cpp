/*
 * Lists the exercises of one class sequence beneath a header with the sequence's number and name,
 * a video button, and up to three equipment settings laid out as two columns over one row. setup
 * builds everything from the selected sequence, then compactSettings removes the settings whose
 * localized text is empty and moves what lies below up to close the gaps. This controller also
 * serves the table: each row shows the first readable photo, the name, and a description of reps,
 * tempo and count with its values coloured. A row with photos or instructions pushes the
 * description screen with the same class, sequence and exercise; the video button plays the
 * sequence's video by its index in the class once the network is confirmed.
 */
#include "content/ZVExerciseViewController.h"

#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVPageSupport.h"
#include "app/ZVUtility.h"
#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/Exercise.h"
#include "app/api/ZVClass.h"
#include "content/ZVExerciseDescriptionViewController.h"
#include "content/playback/VideoPlayerViewController.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

#include <algorithm>

namespace {

const ui::Color kHeaderBlue = ui::Color::rgb255(54, 115, 165);
const ui::Color kLineColor = ui::Color::rgb255(217, 229, 239);
const ui::Color kPlanColor = ui::Color::rgb255(217, 217, 217);
const ui::Color kDarkText = ui::Color::rgb255(51, 51, 51);
const ui::Color kPressed = ui::Color::rgb255(238, 238, 238);

ui::Font light(double size) { return ui::Font::named("HelveticaNeue-Light", size); }

using zvpage::makeLabel;

std::shared_ptr<ui::View> makeLine(const ui::Rect& frame, const ui::Color& color)
{
    auto line = ui::create<ui::View>(frame);
    line->setBackgroundColor(color);
    return line;
}

// Shifts a view by dx, dy and grows its height by dh; a negative dy with an equal dh moves a
// view's top up while its bottom stays put.
void moveBy(ui::View& view, double dx, double dy, double dh = 0)
{
    auto f = view.frame();
    view.setFrame({f.x + dx, f.y + dy, f.width, f.height + dh});
}

// The character index (code point) of a byte offset of UTF-8 text.
std::size_t characterIndex(const std::string& text, std::size_t byteOffset)
{
    // Counts each byte before the offset that is not a UTF-8 continuation byte (10xxxxxx): in
    // "é1", two bytes then one, offset 2 gives index 1. An offset past the end stops at the end.
    std::size_t index = 0;
    for (std::size_t i = 0; i < byteOffset && i < text.size(); ++i)
        index += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return index;
}

} // namespace

// --- texts ---

std::string ZVExerciseViewController::settingText(const std::string& valueKey,
                                                  const std::optional<std::string>& setting,
                                                  const std::string& fallbackKey)
{
    // The setting fills the key's placeholder, so "incline_levels_%@" with "3" becomes
    // "incline_levels_3"; a found entry is returned as is, otherwise the fallback key's text
    // stands in.
    const std::string key = foundation::format(valueKey, setting);
    const std::string text = foundation::LocalizedStrings::lookup(key, "");
    if (text != key)
        return text;
    const std::string fallback = foundation::LocalizedStrings::lookup(fallbackKey, "");
    // A table without the fallback entry answers its key: no setting then.
    return fallback == fallbackKey ? std::string() : fallback;
}

std::string ZVExerciseViewController::tempoText(const std::optional<std::string>& tempo)
{
    // No tempo, or an empty one, gives no text, and the description leaves the tempo part out.
    if (!tempo || tempo->empty())
        return {};
    const std::string key = "tempo_" + *tempo;
    const std::string text = foundation::LocalizedStrings::lookup(key, "");
    // A tempo with no "tempo_" entry shows its raw value.
    return text == key ? *tempo : text;
}

std::string ZVExerciseViewController::buildExerciseDescription(const Exercise& exercise)
{
    std::vector<std::string> parts;
    // Missing or non-positive values drop their part: reps 12, tempo "2-1" with no entry and count
    // 10 give "12 Reps | 2-1 Tempo | 10 Count".
    const int reps = exercise.reps().value_or(0);
    if (reps >= 1)
        parts.push_back(foundation::format("%d %@", reps, std::string("Reps")));
    const std::string tempo = tempoText(exercise.tempo());
    if (!tempo.empty())
        parts.push_back(foundation::format("%@ %@", tempo, std::string("Tempo")));
    const int count = exercise.count().value_or(0);
    if (count >= 1)
        parts.push_back(foundation::format("%d %@", count, std::string("Count")));
    std::string line;
    for (std::size_t i = 0; i < parts.size(); ++i)
        line += (i ? " | " : "") + parts[i];
    return line;
}

ui::AttributedString ZVExerciseViewController::colouredDescription(const std::string& text, int count)
{
    // Offsets below come from byte searches in text and go through characterIndex before they
    // reach the attributed string, whose length bounds them.
    ui::AttributedString attributed{text, {}};
    const std::size_t length = attributed.length();
    // Empty text comes back without colour.
    if (length == 0)
        return attributed;
    ui::TextAttributes black;
    black.color = ui::Color::black();
    ui::TextAttributes grey;
    grey.color = ui::Color::rgb255(128, 128, 128);
    // The characters of the bytes [from, to); nothing when the range is empty
    // or reversed, never past the end.
    auto colour = [&](std::size_t from, std::size_t to, const ui::TextAttributes& attributes) {
        const std::size_t start = characterIndex(text, from);
        const std::size_t end = std::min(characterIndex(text, to), length);
        if (end > start)
            attributed.addAttributes(start, end - start, attributes);
    };
    const auto npos = std::string::npos;

    // The first part's value, whole ("12" of "12 Reps"), up to its blank.
    const std::size_t firstBlank = text.find(' ');
    // In "12 Reps | 10 Count" this blackens "12"; a line with no blank is black throughout.
    colour(0, firstBlank == npos ? text.size() : firstBlank, black);

    const std::size_t firstBar = text.find('|');
    if (firstBar != npos) {
        // The tempo's value: from just after the first "|" to its "Tempo".
        // Without a tempo after it ("12 Reps | 10 Count") the part after the
        // "|" is the count's, coloured below.
        const std::size_t tempo = text.find("Temp", firstBar + 1);
        if (tempo != npos)
            colour(firstBar + 1, tempo, black);
        // The grey goes on the last "|" of the line, a one-byte range.
        colour(text.rfind('|'), text.rfind('|') + 1, grey);
    }

    // count is the exercise's own count, so a count value is coloured only when the line has a
    // count part.
    if (count >= 1) {
        // The count's value: after the part before it, up to "Count".
        const std::string afterTempo = "Tempo | ";
        // With a tempo part the count starts after "Tempo | "; with only reps and count it starts
        // after the first bar; a count alone matches neither, and the first-part colouring already
        // covers its value.
        std::size_t from = text.find(afterTempo);
        if (from != npos)
            from += afterTempo.size();
        else if (firstBar != npos && text.find("Temp", firstBar + 1) == npos)
            from = firstBar + 1;
        if (from != npos)
            colour(from, text.find('C', from), black);
    }
    return attributed;
}

bool ZVExerciseViewController::opensDescription(const Exercise& exercise)
{
    // Photos, even ones that do not load, or non-empty instructions make a row open the
    // description screen and show its glyph.
    return !exercise.photos().empty() || !exercise.instructions().value_or("").empty();
}

std::shared_ptr<ui::Image> ZVExerciseViewController::firstReadablePhoto(const Exercise& exercise)
{
    // Photos without a local path, or whose file does not load, are skipped; with none readable
    // the result is null and the row shows no picture.
    for (const auto& photo : exercise.photos()) {
        if (!photo || !photo->assetLocalPath())
            continue;
        if (auto image = ui::Image::imageWithContentsOfFile(
                ZVUtility::pathForDocumentWithRelativePath(*photo->assetLocalPath())))
            return image;
    }
    return nullptr;
}

std::optional<int> ZVExerciseViewController::sequenceIndex() const
{
    if (!selectedClass_ || !selectedSequence_)
        return std::nullopt;
    // std::find compares the shared pointers, so the sequence must be the very object in the
    // class's list; third in the list gives 2.
    const auto sequences = selectedClass_->sequences();
    const auto it = std::find(sequences.begin(), sequences.end(), selectedSequence_);
    if (it == sequences.end())
        return std::nullopt;
    return static_cast<int>(it - sequences.begin());
}

// --- the screen ---

void ZVExerciseViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::white());
}

void ZVExerciseViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Rows are rebuilt white on reload, which is how a row greyed by a tap turns white when the
    // list shows again.
    if (tableView_)
        tableView_->reloadData();
}

void ZVExerciseViewController::setup()
{
    // Without a sequence nothing is built, so setSelectedSequence must come before setup.
    if (!selectedSequence_)
        return;
    const bool modern = zvpage::systemVersion() >= 7.0;
    const double h = ZVAppDelegate::getDevice()->screen_height();
    auto weakSelf = this->weakSelf<ZVExerciseViewController>();
    auto pick = [modern](const ui::Rect& before, const ui::Rect& after) { return modern ? after : before; };

    header_ = ui::create<ui::View>(pick({0, 0, 320, 45}, {0, 0, 320, 65}));
    header_->setBackgroundColor(kHeaderBlue.withAlpha(0.9));

    backButton_ = zvpage::makeBackButton(pick({0, 2, 70, 44}, {0, 15, 70, 54}), ui::Color::white(), [weakSelf] {
        if (auto self = weakSelf.lock())
            self->pop();
    });
    header_->addSubview(backButton_);

    // Position 2 and the name "Warm Up" make the title "2. Warm Up".
    titleLabel_ = makeLabel(pick({40, 11, 240, 25}, {40, 31, 240, 25}),
                            foundation::format("%d. %@", sequencePosition_, selectedSequence_->name()), light(19),
                            ui::Color::white());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    header_->addSubview(titleLabel_);

    // Inside the screen, the glyph as far from the right edge as the back
    // chevron is from the left.
    videoButton_ = ui::Button::create(ui::ButtonType::Custom, pick({270, 2, 44, 44}, {268, 35, 40, 20}));
    videoButton_->setTitle("p");
    videoButton_->titleLabel()->setFont(ui::Font::named("Zelvo", 17));
    videoButton_->setTitleColor(ui::Color::white(), ui::ControlState::Normal);
    videoButton_->setTitleColor(ui::Color::rgb255(252, 255, 252).withAlpha(0.6), ui::ControlState::Highlighted);
    // A left inset of 15 pushes the glyph right inside the button's frame.
    videoButton_->setContentEdgeInsets({0, 15, 0, 0});
    videoButton_->setBackgroundColor(ui::Color::clear());
    videoButton_->setAccessibilityLabel("Watch Video");
    videoButton_->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control& control) {
        if (auto self = weakSelf.lock())
            self->watchVideo(static_cast<ui::Button&>(control));
    });
    header_->addSubview(videoButton_);
    view()->addSubview(header_);

    firstLine_ = makeLine(pick({0, 90, 320, 1}, {0, 110, 320, 1}), kLineColor);
    secondLine_ = makeLine(pick({0, 135, 320, 1}, {0, 155, 320, 1}), kLineColor);
    // The divider runs down the band between header and first line, separating the incline column
    // at x 12 from the cable column at x 170.
    columnDivider_ = makeLine(pick({160, 45, 1, 45}, {160, 65, 1, 45}), kLineColor);
    view()->addSubview(firstLine_);
    view()->addSubview(secondLine_);
    view()->addSubview(columnDivider_);

    // The equipment settings, each a title and its localized value.
    const ui::Color titleColor = kHeaderBlue.withAlpha(0.8);
    // Each call makes and adds a title and value pair and stores both in the given members, so
    // compactSettings can move or remove them later.
    auto settingLabels = [&](const std::string& title, const std::string& value, const ui::Rect& titleFrame,
                             const ui::Rect& valueFrame, std::shared_ptr<ui::Label>& titleLabel,
                             std::shared_ptr<ui::Label>& valueLabel) {
        titleLabel = makeLabel(titleFrame, title, light(10), titleColor);
        valueLabel = makeLabel(valueFrame, value, light(10), kDarkText);
        view()->addSubview(titleLabel);
        view()->addSubview(valueLabel);
    };
    // An empty text here means the setting is absent; compactSettings then removes its labels.
    const std::string incline
        = settingText("incline_levels_%@", selectedSequence_->inclineLevel(), "incline_levels");
    const std::string cable = settingText("pulley_cables_%@", selectedSequence_->pulleyCable(), "pulley_cables");
    const std::string placement
        = settingText("pulley_placement_%@", selectedSequence_->pulleyPlacement(), "pulley_placement");
    settingLabels("Incline Level:", incline, pick({12, 52, 90, 20}, {12, 72, 90, 20}),
                  pick({12, 67, 140, 20}, {12, 87, 140, 20}), inclineTitle_, inclineValue_);
    settingLabels("Arm Pulley Cable:", cable, pick({170, 52, 90, 20}, {170, 72, 90, 20}),
                  pick({170, 67, 140, 20}, {170, 87, 140, 20}), cableTitle_, cableValue_);
    settingLabels("LAT Bars Pulley Placement:", placement, pick({12, 100, 200, 20}, {12, 120, 200, 20}),
                  pick({12, 115, 200, 20}, {12, 135, 200, 20}), placementTitle_, placementValue_);

    planTitle_ = makeLabel(pick({12, 140, 200, 20}, {12, 160, 200, 20}), "Sequence Plan",
                           ui::Font::named("HelveticaNeue", 12), kPlanColor);
    const int duration = selectedSequence_->duration().value_or(0);
    // 125 seconds give 2 minutes and "02:05"; no duration shows "00:00".
    const int minutes = duration / 60;
    planLength_ = makeLabel(pick({285, 140, 200, 20}, {285, 160, 200, 20}),
                            foundation::format("%02d:%02d", minutes, duration - 60 * minutes),
                            ui::Font::named("HelveticaNeue", 12), kPlanColor);
    view()->addSubview(planTitle_);
    view()->addSubview(planLength_);

    // compactSettings later moves the table up and grows it by the same amount, so its bottom edge
    // stays where it is set here.
    tableView_ = ui::TableView::create(pick({0, 165, 320, h - 165}, {0, 185, 320, h - 165}));
    tableView_->setShowsVerticalScrollIndicator(false);
    tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    // The controller serves as both data source and delegate of its own table.
    auto self = sharedSelf<ZVExerciseViewController>();
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    view()->addSubview(tableView_);

    // Compacting runs last, once every view it moves or removes exists.
    compactSettings(!incline.empty(), !cable.empty(), !placement.empty());
    if (modern)
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

void ZVExerciseViewController::compactSettings(bool incline, bool cable, bool placement)
{
    // The two columns: incline on the left, cable on the right.
    if (incline && !cable) {
        cableTitle_->removeFromSuperview();
        cableValue_->removeFromSuperview();
        columnDivider_->removeFromSuperview();
    } else if (cable && !incline) {
        moveBy(*cableTitle_, -160, 0);
        moveBy(*cableValue_, -160, 0);
        inclineTitle_->removeFromSuperview();
        inclineValue_->removeFromSuperview();
        columnDivider_->removeFromSuperview();
    } else if (!incline && !cable) {
        for (const auto& label : {inclineTitle_, inclineValue_, cableTitle_, cableValue_})
            label->removeFromSuperview();
        columnDivider_->removeFromSuperview();
        firstLine_->removeFromSuperview();
    }
    // The placement row, and what lies below it.
    const bool columns = incline || cable;
    // Placement without columns rises 50 into the emptied band; the plan labels rise 60, and the
    // table rises 50 and grows 50. With both columns and placement nothing moves.
    if (placement && !columns) {
        moveBy(*placementTitle_, 0, -50);
        moveBy(*placementValue_, 0, -50);
        moveBy(*planTitle_, 0, -60);
        moveBy(*planLength_, 0, -60);
        moveBy(*tableView_, 0, -50, 50);
    } else if (!placement) {
        placementTitle_->removeFromSuperview();
        placementValue_->removeFromSuperview();
        const double up = columns ? 50 : 80;
        const double tableUp = columns ? 45 : 70;
        moveBy(*planTitle_, 0, -up);
        moveBy(*planLength_, 0, -up);
        moveBy(*tableView_, 0, -tableUp, tableUp);
    }
}

void ZVExerciseViewController::pop()
{
    if (auto navigation = zvpage::enclosingNavigationController(*this))
        navigation->popViewControllerAnimated(true);
}

void ZVExerciseViewController::watchVideo(ui::Button& sender)
{
    sender.setTitleColor(ui::Color::white(), ui::ControlState::Normal);
    sender.setTitleColor(ui::Color::white(), ui::ControlState::Highlighted);
    auto weakSelf = this->weakSelf<ZVExerciseViewController>();
    // The video starts only when the confirmation calls back, and only if the screen still exists
    // by then.
    VideoPlayerViewController::confirmNetworkThen([weakSelf] {
        if (auto self = weakSelf.lock())
            self->playVideo();
    });
}

void ZVExerciseViewController::playVideo()
{
    // The sequence's place in its class, not the number the server writes in it.
    if (auto index = sequenceIndex())
        VideoPlayerViewController::present(selectedClass_, *index);
}

// --- table ---

std::shared_ptr<Exercise> ZVExerciseViewController::exerciseAt(int row) const
{
    // No sequence, a negative row or a row past the end gives null; the table then builds a row
    // with only its top line, and taps on it do nothing.
    if (!selectedSequence_ || row < 0)
        return nullptr;
    const auto exercises = selectedSequence_->exercises();
    return static_cast<std::size_t>(row) < exercises.size() ? exercises[static_cast<std::size_t>(row)] : nullptr;
}

int ZVExerciseViewController::numberOfRowsInSection(ui::TableView&, int)
{
    return selectedSequence_ ? static_cast<int>(selectedSequence_->exercises().size()) : 0;
}

std::optional<double> ZVExerciseViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    auto exercise = exerciseAt(indexPath.row);
    const std::string name = exercise ? exercise->name().value_or("") : std::string();
    const ui::Size size = ui::measureText(name, light(16), {280, 40}, ui::LineBreakMode::TruncateTail);
    // A name that measures over 20 points tall within 280 by 40, so two lines, gets a 65-point
    // row; one line gets 60.
    return size.height > 20 ? 65.0 : 60.0;
}

std::shared_ptr<ui::TableViewCell> ZVExerciseViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                   const ui::IndexPath& indexPath)
{
    // No cell is ever made with this identifier: every row is built anew.
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = ui::TableViewCell::create();
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    auto content = cell->contentView();
    content->setBackgroundColor(ui::Color::white());
    // Each row starts with its own 1-point line at the top, as the table draws no separators.
    content->addSubview(makeLine({0, 0, 320, 1}, ui::Color::rgb255(235, 235, 235)));
    auto exercise = exerciseAt(indexPath.row);
    // With no exercise for the row the cell keeps only its line.
    if (!exercise)
        return cell;

    auto photo = firstReadablePhoto(*exercise);
    if (photo) {
        auto imageView = ui::create<ui::ImageView>(ui::Rect{5, 1, 70, 58});
        imageView->setImage(photo);
        content->addSubview(imageView);
    }

    // The name stops short of the row's glyph and is cut with an ellipsis
    // where the row has no more room: one line beside a photo, two without
    // (the row's height allows for two).
    const double textWidth = photo ? 210 : 280;
    auto name = makeLabel({80, 9, textWidth, 20}, exercise->name().value_or(""), light(16), kDarkText);
    name->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    name->setNumberOfLines(photo ? 1 : 2);
    name->setFrame({80, 9, textWidth, std::max(20.0, name->sizeThatFits({textWidth, 0}).height)});
    content->addSubview(name);

    const std::string line = buildExerciseDescription(*exercise);
    // The description starts 10 points below the bottom of the name.
    auto description = makeLabel({80, name->frame().height + 10, textWidth, 30}, line, light(12),
                                 ui::Color::rgb255(172, 172, 178).withAlpha(0.9));
    if (photo) {
        // Beside a photo both labels take fixed frames: the name 30 tall at y 9, the description
        // from y 40.
        name->setFrame({80, 9, 210, 30});
        description->setFrame({80, 40, 210, 30});
    }
    description->setLineBreakMode(ui::LineBreakMode::WordWrap);
    description->setNumberOfLines(10);
    if (!line.empty())
        description->setAttributedText(colouredDescription(line, exercise->count().value_or(0)));
    // sizeToFit fits the description to its wrapped text, up to 10 lines.
    description->sizeToFit();
    content->addSubview(description);
    if (!photo) {
        // Without a photo, name and description move from x 80 to x 10, into the space the picture
        // would take.
        for (const auto& label : {name, description}) {
            auto f = label->frame();
            label->setFrame({10, f.y, f.width, f.height});
        }
    }

    // The glyph marks the rows that open a description.
    if (opensDescription(*exercise))
        content->addSubview(makeLabel({290, 21, 20, 20}, "w", ui::Font::named("Zelvo", 18),
                                      ui::Color::rgb255(95, 98, 103)));
    return cell;
}

bool ZVExerciseViewController::shouldHighlightRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto exercise = exerciseAt(indexPath.row);
    if (exercise && opensDescription(*exercise)) {
        // The pressed grey goes on the content view of the row that is on screen.
        if (auto cell = table.cellForRowAtIndexPath(indexPath)) {
            cell->setBackgroundColor(ui::Color::white());
            cell->contentView()->setBackgroundColor(kPressed);
        }
    }
    // Every row may highlight, but only rows that open a description turn grey.
    return true;
}

void ZVExerciseViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    auto exercise = exerciseAt(indexPath.row);
    // Rows that open nothing are ignored beyond their highlight.
    if (!exercise || !opensDescription(*exercise))
        return;
    // The grey stays until the list shows again.
    if (auto cell = table.cellForRowAtIndexPath(indexPath))
        cell->contentView()->setBackgroundColor(kPressed);
    auto navigation = zvpage::enclosingNavigationController(*this);
    if (!navigation)
        return;
    // The screen gets class, sequence and exercise before setup, since its setup builds nothing
    // without an exercise.
    auto screen = ui::makeController<ZVExerciseDescriptionViewController>();
    screen->setSelectedClass(selectedClass_);
    screen->setSelectedSequence(selectedSequence_);
    screen->setSelectedExercise(exercise);
    screen->setup();
    navigation->pushViewController(screen, true);
}
