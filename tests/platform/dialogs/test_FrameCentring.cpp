// Where a frame goes: centred on its point, moved the least needed to stay inside the area.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>

#include "platform/dialogs/FrameCentring.h"

namespace {

struct PositionCase {
    const char* label;
    QSize frame;
    QPoint centre;
    QRect area;
    QPoint expected;
};

const PositionCase kPositions[] = {
    // 1280 by 1024 less a 24-unit panel at the top; the frame includes a 22-unit title bar.
    {.label = "CentredInTheArea",
     .frame = {277, 195},
     .centre = QRect(0, 24, 1280, 1000).center(),
     .area = {0, 24, 1280, 1000},
     .expected = {501, 426}},
    {.label = "PushedInsideAtTheRightAndBottom",
     .frame = {300, 200},
     .centre = {1200, 980},
     .area = {0, 0, 1280, 1024},
     .expected = {980, 824}},
    {.label = "PushedInsideAtTheLeftAndTop",
     .frame = {300, 200},
     .centre = {20, 30},
     .area = {0, 24, 1280, 1000},
     .expected = {0, 24}},
    {.label = "LargerThanTheAreaStartsAtItsCorner",
     .frame = {1500, 1200},
     .centre = {640, 512},
     .area = {10, 20, 1280, 1000},
     .expected = {10, 20}},
};

class CentredFramePositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(CentredFramePositionTest, CentresAndKeepsInside) {
    const PositionCase& c = GetParam();
    const QPoint at = zandrel::CentredFramePosition(c.frame, c.centre, c.area);
    EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
    if (c.frame.width() <= c.area.width() && c.frame.height() <= c.area.height()) {
        EXPECT_TRUE(c.area.contains(QRect(at, c.frame)));
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, CentredFramePositionTest, ::testing::ValuesIn(kPositions),
                         [](const ::testing::TestParamInfo<PositionCase>& p) {
                             return p.param.label;
                         });

// Shown, a window's frame is centred on the point; moved by the user afterwards, it stays.
TEST(FrameCentring, PlacesTheWindowWhenShownAndThenLeavesItToTheUser) {
    QWidget window;
    window.setFixedSize(200, 100);
    const QRect area(0, 0, 800, 600);
    new zandrel::FrameCentring(
        &window, [] { return QPoint(400, 300); }, [area] { return area; });
    window.show();
    const QRect frame = window.frameGeometry();
    // Within the rounding of an even size's centre.
    EXPECT_LE(std::abs(frame.center().x() - 400), 1);
    EXPECT_LE(std::abs(frame.center().y() - 300), 1);
    window.move(10, 10);
    window.hide();
    window.show();
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(10, 10));
}

}  // namespace
