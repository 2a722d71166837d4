#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>

class ClassSequence;
class Exercise;
class ZVClass;
namespace ui {
class Button;
class Image;
class Label;
class View;
} // namespace ui

// The exercises of one sequence of a synced class: a header with back and
// video buttons, the sequence's equipment settings (incline level, arm
// pulley cable, LAT bars pulley placement; the screen closes up around the
// ones the sequence does not have), its plan length, and one row per
// exercise with its first photo on the device, its name and a line with its
// reps, tempo and count. A row with photos or instructions opens the
// exercise's description.
//
// The sequence plan of the class screen makes it, sets the class, the
// sequence and its number, sends `setup` and pushes it.
class ZVExerciseViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "LazyTableCell";

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<ZVClass>& selectedClass() const { return selectedClass_; }
    void setSelectedClass(std::shared_ptr<ZVClass> cls) { selectedClass_ = std::move(cls); }
    const std::shared_ptr<ClassSequence>& selectedSequence() const { return selectedSequence_; }
    void setSelectedSequence(std::shared_ptr<ClassSequence> sequence) { selectedSequence_ = std::move(sequence); }
    // The number the plan shows for the sequence (its row + 1); the title only.
    int sequencePosition() const { return sequencePosition_; }
    void setSequencePosition(int position) { sequencePosition_ = position; }

    void setup();

    // "12 Reps | slow Tempo | 10 Count": the parts the exercise has, value
    // first; empty when it has none.
    static std::string buildExerciseDescription(const Exercise& exercise);
    // The line's colours: its first value black, whole; the tempo's value (with
    // the blanks around it) and the count's value (with the blank after it)
    // black; the last "|" grey; the rest keeps the label's colour. Ranges
    // count characters and always lie within the text.
    static ui::AttributedString colouredDescription(const std::string& text, int count);
    // The localized text of an equipment setting: the value key filled with
    // the setting, else the fallback key's text (empty for a sequence
    // without that setting).
    static std::string settingText(const std::string& valueKey, const std::optional<std::string>& setting,
                                   const std::string& fallbackKey);
    // The tempo's localized text, the raw tempo when it has none, empty for
    // no tempo.
    static std::string tempoText(const std::optional<std::string>& tempo);
    // Whether the exercise opens its description (photos or instructions).
    static bool opensDescription(const Exercise& exercise);
    // The first of the exercise's photo files on the device that reads as
    // an image; none when no file reads.
    static std::shared_ptr<ui::Image> firstReadablePhoto(const Exercise& exercise);
    // The index of the shown sequence in its class's sequences; none when
    // the class does not hold it.
    std::optional<int> sequenceIndex() const;

    void watchVideo(ui::Button& sender);
    void playVideo();
    void pop();

    // --- table ---
    int numberOfSections(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& indexPath) override;
    bool shouldHighlightRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView&, const ui::IndexPath& indexPath) override
    {
        return indexPath;
    }
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

    // --- what the screen shows (tests and the driver read these) ---
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::View>& header() const { return header_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Button>& videoButton() const { return videoButton_; }
    const std::shared_ptr<ui::Label>& inclineTitle() const { return inclineTitle_; }
    const std::shared_ptr<ui::Label>& inclineValue() const { return inclineValue_; }
    const std::shared_ptr<ui::Label>& cableTitle() const { return cableTitle_; }
    const std::shared_ptr<ui::Label>& cableValue() const { return cableValue_; }
    const std::shared_ptr<ui::Label>& placementTitle() const { return placementTitle_; }
    const std::shared_ptr<ui::Label>& placementValue() const { return placementValue_; }
    const std::shared_ptr<ui::View>& columnDivider() const { return columnDivider_; }
    const std::shared_ptr<ui::View>& firstLine() const { return firstLine_; }
    const std::shared_ptr<ui::View>& secondLine() const { return secondLine_; }
    const std::shared_ptr<ui::Label>& planTitle() const { return planTitle_; }
    const std::shared_ptr<ui::Label>& planLength() const { return planLength_; }

protected:
    ZVExerciseViewController() = default;

private:
    std::shared_ptr<Exercise> exerciseAt(int row) const;
    void compactSettings(bool incline, bool cable, bool placement);

    std::shared_ptr<ZVClass> selectedClass_;
    std::shared_ptr<ClassSequence> selectedSequence_;
    int sequencePosition_ = 0;

    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> header_;
    std::shared_ptr<ui::Button> backButton_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> videoButton_;
    std::shared_ptr<ui::Label> inclineTitle_, inclineValue_;
    std::shared_ptr<ui::Label> cableTitle_, cableValue_;
    std::shared_ptr<ui::Label> placementTitle_, placementValue_;
    std::shared_ptr<ui::View> columnDivider_, firstLine_, secondLine_;
    std::shared_ptr<ui::Label> planTitle_, planLength_;
};
