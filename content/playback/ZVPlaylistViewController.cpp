/*
 * Builds and runs the playlist panel that sits beside the full music player: a top bar whose close
 * and back buttons forward to the player, the class name and summary labels, and a table that is
 * its own data source and delegate. Rows are drawn from `musicPlaylist_`, the row whose position
 * matches the player's current track is highlighted, and tapping a row asks the player to play
 * that index. The player is held weakly, so every forwarding call does nothing once it is gone.
 * `setup` reads `selectedClass_` when it runs, so the labels show whatever class was set before
 * that call.
 */
#include "content/playback/ZVPlaylistViewController.h"

#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVPageSupport.h"
#include "app/api/Track.h"
#include "app/api/ZVClass.h"
#include "content/playback/ZVAudioPlayerViewController.h"
#include "platform/foundation/Format.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace {

const ui::Color kBarGrey = ui::Color::rgb255(160, 152, 155);
const ui::Color kBlue = ui::Color::rgb255(86, 165, 242);
const ui::Color kGreyText = ui::Color::rgb255(140, 144, 144);

ui::Font light(double size) { return ui::Font::named("HelveticaNeue-Light", size); }
ui::Font icons(double size) { return ui::Font::named("Zelvo", size); }

using zvpage::makeLabel;

} // namespace

// Minutes are not wrapped into hours: 125 gives "02:05" and 3725 gives "62:05".
std::string ZVPlaylistViewController::minutesAndSeconds(int seconds)
{
    return foundation::format("%02d:%02d", seconds / 60, seconds % 60);
}

std::string ZVPlaylistViewController::summaryText(const ZVClass& cls)
{
    // A class with no total time counts as 0 seconds, so the summary ends in "00:00".
    const int total = cls.totalTime().value_or(0);
    return foundation::format("%d Sequences | %d Tracks %@", static_cast<int>(cls.sequences().size()),
                              static_cast<int>(cls.tracks().size()), minutesAndSeconds(total));
}

void ZVPlaylistViewController::setup()
{
    const double sh = ZVAppDelegate::getDevice()->screen_height();
    // Everything is moved down 20 points when `systemVersion()` reports 7.0 or above, and each y
    // offset below adds this shift.
    const double shift = zvpage::systemVersion() >= 7.0 ? 20 : 0;
    auto root = view();
    root->setBackgroundColor(std::nullopt);

    auto bar = ui::create<ui::View>({0, shift, 320, 40});
    bar->setBackgroundColor(ui::Color::rgb255(58, 61, 61).withAlpha(0.7));
    root->addSubview(bar);
    // The buttons capture a weak reference, so their handlers do not keep the controller alive and
    // do nothing once it is gone.
    auto weak = weakSelf<ZVPlaylistViewController>();
    auto close = ui::Button::create(ui::ButtonType::Custom, {0, 0, 44, 44});
    close->setTitle(std::string("W"));
    close->setTitleColor(kBarGrey, ui::ControlState::Normal);
    close->titleLabel()->setFont(icons(20));
    close->setAccessibilityLabel(std::string("Close Player"));
    close->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock())
            self->hideMusicPlayer();
    });
    bar->addSubview(close);
    auto back = ui::Button::create(ui::ButtonType::Custom, {276, 0, 44, 44});
    back->setTitle(std::string("f"));
    back->setTitleColor(kBarGrey, ui::ControlState::Normal);
    back->setTitleColor(ui::Color::white(), ui::ControlState::Selected);
    back->titleLabel()->setFont(icons(20));
    back->setAccessibilityLabel(std::string("Back to Player"));
    back->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        // Going back to the player means asking it to hide the playlist, which uncovers the full
        // player underneath.
        if (auto self = weak.lock())
            self->showMusicPlayer();
    });
    bar->addSubview(back);

    classNameLabel_ = makeLabel({0, 52 + shift, 320, 25}, selectedClass_ ? selectedClass_->name().value_or("") : "",
                                light(20), ui::Color::white());
    classNameLabel_->setTextAlignment(ui::TextAlignment::Center);
    root->addSubview(classNameLabel_);
    summaryLabel_ = makeLabel({0, 75 + shift, 320, 25}, selectedClass_ ? summaryText(*selectedClass_) : "", light(13),
                              ui::Color::rgb255(162, 163, 163));
    summaryLabel_->setTextAlignment(ui::TextAlignment::Center);
    root->addSubview(summaryLabel_);

    // The height leaves out `shift`, so with a shift of 20 the bottom edge lands at `sh + 20`.
    tableView_ = ui::TableView::create({0, 110 + shift, 320, sh - 110});
    tableView_->setBackgroundColor(ui::Color::clear());
    tableView_->setShowsVerticalScrollIndicator(false);
    tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    // `sharedSelf` needs the controller to be owned by a `shared_ptr` before `setup` is called.
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(sharedSelf<ZVPlaylistViewController>()));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(sharedSelf<ZVPlaylistViewController>()));
    root->addSubview(tableView_);
}

// Before `setup` there is no table, so this does nothing.
void ZVPlaylistViewController::refreshPlaylist()
{
    if (tableView_)
        tableView_->reloadData();
}

void ZVPlaylistViewController::hideMusicPlayer()
{
    if (auto player = player_.lock())
        player->hideMusicPlayer();
}

void ZVPlaylistViewController::showMusicPlayer()
{
    if (auto player = player_.lock())
        player->hideMusicPlaylist();
}

std::shared_ptr<ui::TableViewCell> ZVPlaylistViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                   const ui::IndexPath& indexPath)
{
    // No cell is made with this identifier: every row is built anew.
    if (auto reused = table.dequeueReusableCellWithIdentifier("LazyTableCell"))
        return reused;
    auto cell = ui::TableViewCell::create();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(ui::Color::clear());
    // A row outside the playlist gets an empty, clear cell instead of indexing past the end.
    const int row = indexPath.row;
    if (row < 0 || static_cast<std::size_t>(row) >= musicPlaylist_.size())
        return cell;
    const auto& track = musicPlaylist_[static_cast<std::size_t>(row)];
    auto content = cell->contentView();

    auto line = ui::create<ui::View>({0, 0, 320, 1});
    line->setBackgroundColor(ui::Color::rgb255(143, 145, 146));
    content->addSubview(line);
    // Positions are zero-based and shown one-based; a track with no position shows "1".
    auto number = makeLabel({0, 7, 40, 40}, foundation::format("%d", track->position().value_or(0) + 1), light(30), kBlue);
    number->setTextAlignment(ui::TextAlignment::Center);
    content->addSubview(number);

    auto player = player_.lock();
    auto current = player ? player->currentTrackDetails() : nullptr;
    // The highlight compares positions, not track objects, and needs both positions to be present;
    // any row sharing the current position is highlighted and shows the "f" glyph instead of its
    // number.
    if (current && current->position() && track->position() && *current->position() == *track->position()) {
        content->setBackgroundColor(ui::Color::rgb255(51, 51, 51).withAlpha(0.3));
        number->setFont(icons(22));
        number->setText("f");
    }

    // The lambda captures `content` by reference, which holds because it is only used within this
    // call.
    auto wrapped = [&](const ui::Rect& frame, const std::string& text, double size, const ui::Color& color) {
        auto label = makeLabel(frame, text, light(size), color);
        label->setLineBreakMode(ui::LineBreakMode::WordWrap);
        content->addSubview(label);
        return label;
    };
    wrapped({50, 7, 190, 25}, track->title().value_or(""), 16, kBlue);
    wrapped({50, 22, 190, 25}, track->artist().value_or(""), 12, kGreyText);
    // The track time is read as seconds, so 245 shows as "04:05".
    wrapped({280, 14, 40, 25}, minutesAndSeconds(track->time().value_or(0)), 12, kGreyText)
        ->setTextAlignment(ui::TextAlignment::Left);
    return cell;
}

void ZVPlaylistViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&)
{
    // Only the cell's own background is cleared here; the current-track highlight is on the
    // content view, so it stays.
    cell.setBackgroundColor(ui::Color::clear());
}

void ZVPlaylistViewController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    // The row number goes to `play` unchanged as the track index.
    if (auto player = player_.lock())
        player->play(indexPath.row);
}
