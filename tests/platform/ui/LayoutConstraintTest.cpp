/*
 * Checks that visual-format strings and explicit edge constraints, once added to a superview and
 * solved by layoutIfNeeded, give the expected frames. It also checks that unreadable formats give
 * no constraints, and that a new superview frame, a new constant or a removed constraint changes
 * the next layout. Each subview starts at {7, 7, 7, 7}, so any coordinate that no constraint sets
 * stays 7 in the expected frames.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/ui/View.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace ui;

namespace {

class LayoutConstraintTest : public testsupport::SandboxTest {};

TEST_F(LayoutConstraintTest, VisualFormatsGiveTheExpectedFrames)
{
    struct Case {
        std::vector<std::string> formats;
        std::map<std::string, Rect> expected;
    };
    // Derived from the 320 by 568 superview: 568 - 55 = 513 high; b starts at 10 + 100 + 5 = 115
    // and is 320 - 115 - 10 = 195 wide; bare dashes give 20 at the edges and 8 between views (b at
    // 320 - 20 - 50 = 250, a 250 - 8 - 20 = 222 wide); b at 568 - 20 = 548 and a at 548 - 4 - 30 =
    // 514.
    const Case cases[] = {
        {{"V:|-55-[web]|"}, {{"web", {7, 55, 7, 513}}}},   // x and width untouched
        {{"H:|[web(320)]|"}, {{"web", {0, 7, 320, 7}}}},
        {{"H:|[player]|"}, {{"player", {0, 7, 320, 7}}}},
        {{"H:|[web(320)]|", "V:|-55-[web]|"}, {{"web", {0, 55, 320, 513}}}},
        {{"H:|-10-[a(100)]-5-[b]-10-|"}, {{"a", {10, 7, 100, 7}}, {"b", {115, 7, 195, 7}}}},
        {{"H:|-[a]-[b(50)]-|"}, {{"a", {20, 7, 222, 7}}, {"b", {250, 7, 50, 7}}}},   // standard gaps
        {{"V:[a(30)]-(4)-[b(20)]|"}, {{"a", {7, 514, 7, 30}}, {"b", {7, 548, 7, 20}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formats.front());
        auto superview = create({0, 0, 320, 568});
        std::map<std::string, std::shared_ptr<View>> views;
        for (const auto& [name, frame] : c.expected) {
            views[name] = create({7, 7, 7, 7});
            superview->addSubview(views[name]);
        }
        for (const auto& format : c.formats) {
            auto constraints = LayoutConstraint::constraintsWithVisualFormat(format, views);
            EXPECT_FALSE(constraints.empty());
            superview->addConstraints(constraints);
        }
        superview->layoutIfNeeded();
        for (const auto& [name, frame] : c.expected)
            EXPECT_EQ(views[name]->frame(), frame) << name;
    }
}

TEST_F(LayoutConstraintTest, UnreadableFormatsGiveNoConstraints)
{
    auto superview = create({0, 0, 320, 568});
    auto web = create();
    superview->addSubview(web);
    std::map<std::string, std::shared_ptr<View>> views{{"web", web}, {"loose", create()}};
    // The formats fail because of an unknown name, a relation inside a size, an unclosed bracket,
    // a gap that is not a number, text after the end, and a view that is in the map but was never
    // added to the superview.
    for (const char* format : {"H:|[nobody]|", "H:|[web(>=10)]|", "H:|[web", "H:|-x-[web]|", "H:|[web]|junk",
                               "H:|[loose]|"}) {
        SCOPED_TRACE(format);
        EXPECT_TRUE(LayoutConstraint::constraintsWithVisualFormat(format, views).empty());
    }
}

TEST_F(LayoutConstraintTest, EdgeConstraintsFollowTheSuperviewAndTheirConstants)
{
    auto superview = create({0, 0, 320, 480});
    auto header = create({0, 0, 10, 10});
    auto body = create({0, 0, 10, 10});
    superview->addSubview(header);
    superview->addSubview(body);
    // The header: 100 wide, centred, 44 high at the top; the body below it to the bottom.
    header->addConstraint(LayoutConstraint::fixed(header, LayoutAttribute::Width, 100));
    auto top = LayoutConstraint::make(header, LayoutAttribute::Top, superview, LayoutAttribute::Top, 1, 20);
    superview->addConstraints({
        top,
        LayoutConstraint::make(header, LayoutAttribute::CenterX, superview, LayoutAttribute::CenterX),
        LayoutConstraint::fixed(header, LayoutAttribute::Height, 44),
        // Written from the superview's side: solved for the body.
        LayoutConstraint::make(superview, LayoutAttribute::Bottom, body, LayoutAttribute::Bottom),
        LayoutConstraint::make(body, LayoutAttribute::Top, header, LayoutAttribute::Bottom, 1, 10),
        LayoutConstraint::make(body, LayoutAttribute::Width, superview, LayoutAttribute::Width, 0.5, 0),
    });
    superview->layoutIfNeeded();
    // x = (320 - 100) / 2 = 110; the body starts at 20 + 44 + 10 = 74, is 480 - 74 = 406 high and
    // half of 320 wide.
    EXPECT_EQ(header->frame(), (Rect{110, 20, 100, 44}));
    EXPECT_EQ(body->frame(), (Rect{0, 74, 160, 406}));   // no horizontal position: x stays

    superview->setFrame({0, 0, 200, 300});
    superview->layoutIfNeeded();
    // Re-solved for the new size: x = (200 - 100) / 2 = 50, width 200 * 0.5 = 100, height 300 - 74
    // = 226.
    EXPECT_EQ(header->frame(), (Rect{50, 20, 100, 44}));
    EXPECT_EQ(body->frame(), (Rect{0, 74, 100, 226}));

    top->setConstant(0);
    EXPECT_TRUE(superview->needsLayout());
    superview->layoutIfNeeded();
    EXPECT_EQ(header->frame().y, 0);
    // The body follows the header down: 0 + 44 + 10 = 54.
    EXPECT_EQ(body->frame().y, 54);

    superview->removeConstraint(top);
    header->setFrame({0, 300, 10, 10});
    superview->layoutIfNeeded();
    EXPECT_EQ(header->frame(), (Rect{50, 300, 100, 44}));   // no top any more: y stays
}

} // namespace
