#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>
#include <vector>

class Track;
class ZVAudioPlayerViewController;
class ZVClass;
namespace ui {
class Button;
class Label;
} // namespace ui

// The music player's track list: a panel that slides in over the player's
// controls with the class's name and summary and one row per track, the
// playing track marked. A row tap plays that track; the buttons go back to
// the controls or close the whole player. The player makes one each time
// its playlist button is pressed and sends it `refreshPlaylist` whenever a
// track starts.
class ZVPlaylistViewController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 50;

    // Given by the player before `setup`.
    void setSelectedClass(std::shared_ptr<ZVClass> cls) { selectedClass_ = std::move(cls); }
    const std::shared_ptr<ZVClass>& selectedClass() const { return selectedClass_; }
    void setMusicPlaylist(std::vector<std::shared_ptr<Track>> playlist) { musicPlaylist_ = std::move(playlist); }
    const std::vector<std::shared_ptr<Track>>& musicPlaylist() const { return musicPlaylist_; }
    void setPlayer(std::weak_ptr<ZVAudioPlayerViewController> player) { player_ = std::move(player); }

    void setup();
    void refreshPlaylist();
    // The close button: the whole player slides down, the panel inside it.
    void hideMusicPlayer();
    // The back button: the panel slides out, the controls come back.
    void showMusicPlayer();

    // "%d Sequences | %d Tracks %02d:%02d" (minutes not wrapped into hours).
    static std::string summaryText(const ZVClass& cls);
    // "%02d:%02d" of whole seconds.
    static std::string minutesAndSeconds(int seconds);

    int numberOfSections(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(musicPlaylist_.size()); }
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView&, const ui::IndexPath& indexPath) override
    {
        return indexPath;
    }
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::Label>& classNameLabel() const { return classNameLabel_; }
    const std::shared_ptr<ui::Label>& summaryLabel() const { return summaryLabel_; }

protected:
    ZVPlaylistViewController() = default;

private:
    std::shared_ptr<ZVClass> selectedClass_;
    std::vector<std::shared_ptr<Track>> musicPlaylist_;
    std::weak_ptr<ZVAudioPlayerViewController> player_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::Label> classNameLabel_;
    std::shared_ptr<ui::Label> summaryLabel_;
};
