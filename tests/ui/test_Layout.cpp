// The window as the user sees it: frame and placement, the controls' places, texts, fonts and
// hints, the focus cycle, the faded drop button, the two indicator shapes down to the pixel,
// and a screenshot for people to look at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QLabel>
#include <QPainterPath>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>

#include "tests/support/MainWindowStart.h"
#include "tests/support/WindowShow.h"
#include "ui/PathData.h"
#include "ui/RefreshIcon.h"
#include "ui/fMain.h"
#include "zandrel_config.h"

namespace {

using zandrel::test::ShowActive;
using zandrel::test::UnreachableOptions;

const QColor kBackground(0xED, 0xED, 0xED);
const QColor kChartreuse(127, 255, 0);
const QColor kCrimson(220, 20, 60);

QString AddressHint() {
    return QStringLiteral("e.g. ") + QString::fromUtf8(zandrel::config::kNetworkPrefix) +
           QStringLiteral(".xxx.xxx");
}
QString LoginHint() {
    return QStringLiteral("e.g. ") + QString::fromUtf8(zandrel::config::kExampleLogin);
}

QString ColourName(QRgb rgb) { return QColor(rgb).name(QColor::HexArgb); }

// The outline of a shape as fitted into its box, in the shape's coordinates.
QPainterPath Fitted(const TPath& shape) {
    return zandrel::ui::FitPath(zandrel::ui::ParsePathData(shape.data()), shape.size(),
                                TPath::kStrokeThickness);
}

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        QApplication::clipboard()->clear();
        window = std::make_unique<TMain>(UnreachableOptions());
        ASSERT_TRUE(ShowActive(*window));
    }

    QWidget* Control(const char* name) const {
        return window->findChild<QWidget*>(QString::fromLatin1(name));
    }

    // Key presses go where the user's would: to the focused control, else to the window.
    QWidget* KeyTarget() const {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus : window.get();
    }

    QString FocusName() const {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }

    QImage Grab() const { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<TMain> window;
};

// --- the window -----------------------------------------------------------------------------

TEST_F(LayoutTest, FixedFrameWithCloseAndMinimiseCentredInTheWorkArea) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Drop Orvan VPN"));
    EXPECT_EQ(window->size(), QSize(277, 173));
    EXPECT_EQ(window->minimumSize(), QSize(277, 173));
    EXPECT_EQ(window->maximumSize(), QSize(277, 173));

    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_LE(std::abs((frame.left() - work.left()) - (work.right() - frame.right())), 1);
    EXPECT_LE(std::abs((frame.top() - work.top()) - (work.bottom() - frame.bottom())), 1);

    // The standard light grey background, in a corner where no control stands.
    const QImage image = Grab();
    EXPECT_EQ(ColourName(image.pixel(2, 2)), kBackground.name(QColor::HexArgb));
    EXPECT_EQ(ColourName(image.pixel(275, 171)), kBackground.name(QColor::HexArgb));
}

// Neither a window manager's maximise or full-screen request nor a title bar's maximise
// button zooms the window.
TEST_F(LayoutTest, MaximiseAndFullScreenRequestsLeaveTheWindowAsItIs) {
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(state);
        window->setWindowState(state);
        QApplication::processEvents();
        EXPECT_FALSE(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
        EXPECT_EQ(window->size(), QSize(277, 173));
        EXPECT_TRUE(window->isVisible());
    }
}

// --- the controls ---------------------------------------------------------------------------

enum class Hint { None, Address, Login, Reload };

struct ControlCase {
    const char* name;
    const char* kind;  // the Qt class it is, or derives from
    QRect geometry;
    const char* text;  // caption of a label or button; initial text of a field
    Hint hint;
};

const ControlCase kControls[] = {
    {.name = "eVPN",
     .kind = "QLineEdit",
     .geometry = {93, 40, 177, 22},
     .text = "",
     .hint = Hint::Address},
    {.name = "eUser",
     .kind = "QLineEdit",
     .geometry = {93, 72, 177, 22},
     .text = "",
     .hint = Hint::Login},
    {.name = "ePass",
     .kind = "QLineEdit",
     .geometry = {93, 104, 177, 22},
     .text = "",
     .hint = Hint::None},
    {.name = "bGo",
     .kind = "QPushButton",
     .geometry = {93, 144, 80, 22},
     .text = "Drop VPN",
     .hint = Hint::None},
    {.name = "bCancel",
     .kind = "QPushButton",
     .geometry = {189, 144, 80, 22},
     .text = "Close",
     .hint = Hint::None},
    {.name = "lVPN",
     .kind = "QLabel",
     .geometry = {8, 42, 81, 17},
     .text = "VPN address",
     .hint = Hint::None},
    {.name = "lUser",
     .kind = "QLabel",
     .geometry = {8, 74, 81, 17},
     .text = "User name",
     .hint = Hint::None},
    {.name = "lPass",
     .kind = "QLabel",
     .geometry = {8, 106, 81, 17},
     .text = "Password",
     .hint = Hint::None},
    {.name = "lExt",
     .kind = "QLabel",
     .geometry = {8, 10, 81, 17},
     .text = "Current addr.",
     .hint = Hint::None},
    {.name = "eExt",
     .kind = "QLineEdit",
     .geometry = {92, 8, 149, 22},
     .text = "",
     .hint = Hint::Address},
    {.name = "pOK", .kind = "TPath", .geometry = {8, 128, 41, 42}, .text = "", .hint = Hint::None},
    {.name = "pNOK", .kind = "TPath", .geometry = {24, 128, 9, 42}, .text = "", .hint = Hint::None},
    {.name = "bReload",
     .kind = "QToolButton",
     .geometry = {246, 8, 24, 24},
     .text = "",
     .hint = Hint::Reload},
};

QString HintText(Hint hint) {
    switch (hint) {
        case Hint::Address:
            return AddressHint();
        case Hint::Login:
            return LoginHint();
        case Hint::Reload:
            return QStringLiteral("Reload current address");
        case Hint::None:
            break;
    }
    return {};
}

TEST_F(LayoutTest, ThirteenControlsInDescriptionOrderWithTheirPlacesTextsAndFonts) {
    // Every control is a direct child of the window, and the order is the stacking order.
    QStringList order;
    for (QObject* child : window->children()) {
        if (child->isWidgetType()) order << child->objectName();
    }
    QStringList expected;
    for (const ControlCase& c : kControls) expected << QString::fromLatin1(c.name);
    EXPECT_EQ(order, expected);

    const QFont standard = QApplication::font();
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.name);
        QWidget* control = Control(c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->inherits(c.kind));
        EXPECT_EQ(control->parentWidget(), window.get());
        EXPECT_EQ(control->geometry(), c.geometry);
        EXPECT_EQ(control->property("text").toString(), QString::fromUtf8(c.text));
        EXPECT_EQ(control->toolTip(), HintText(c.hint));
        EXPECT_EQ(control->font().pixelSize(), 13);
        EXPECT_EQ(control->font().family(), standard.family());
        // Plain Latin texts are not run through the shaping engine, which would otherwise stay
        // in memory for the whole run; a script that needs shaping still gets it.
        EXPECT_TRUE(control->font().styleStrategy() & QFont::PreferNoShaping);
        EXPECT_TRUE(control->isEnabled() || control == window->bGo);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
            // The whole caption fits its box, even in a wide standard font.
            EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()),
                      label->contentsRect().width());
            EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        }
        if (auto* field = qobject_cast<QLineEdit*>(control)) {
            EXPECT_EQ(field->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
            EXPECT_EQ(field->palette().color(QPalette::Text), QColor(Qt::black));
        }
    }
    EXPECT_EQ(window->pOK->fillColor(), kChartreuse);
    EXPECT_EQ(window->pNOK->fillColor(), kCrimson);
    EXPECT_NE(window->pOK->isVisible(), window->pNOK->isVisible());
}

TEST_F(LayoutTest, ButtonsKeepTheirRolesAndTheReloadButtonShowsOnlyAnIcon) {
    EXPECT_TRUE(window->bGo->isDefault());
    EXPECT_FALSE(window->bCancel->isDefault());
    EXPECT_FALSE(window->bGo->isEnabled());

    EXPECT_TRUE(window->bReload->text().isEmpty());
    EXPECT_FALSE(window->bReload->autoRaise());  // bordered
    EXPECT_EQ(window->bReload->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(window->bReload->iconSize(), QSize(20, 20));
    EXPECT_FALSE(window->bReload->icon().isNull());
    EXPECT_FALSE(window->bReload->icon().pixmap(QSize(20, 20)).isNull());
}

TEST_F(LayoutTest, ScreenReadersNameEachFieldByItsLabelAndTheShapesByTheirMeaning) {
    const std::pair<const char*, const char*> buddies[] = {
        {"lVPN", "eVPN"}, {"lUser", "eUser"}, {"lPass", "ePass"}, {"lExt", "eExt"}};
    for (const auto& [labelName, fieldName] : buddies) {
        SCOPED_TRACE(fieldName);
        auto* label = qobject_cast<QLabel*>(Control(labelName));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), Control(fieldName));
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(Control(fieldName));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(QAccessible::Name), label->text());
    }
    EXPECT_FALSE(window->pOK->accessibleName().isEmpty());
    EXPECT_FALSE(window->pNOK->accessibleName().isEmpty());
    EXPECT_NE(window->pOK->accessibleName(), window->pNOK->accessibleName());
    QAccessibleInterface* reload = QAccessible::queryAccessibleInterface(window->bReload);
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(reload->text(QAccessible::Name), QStringLiteral("Reload current address"));
}

// Pointing at a control shows its hint, and pointing at any other shows none.
TEST_F(LayoutTest, HintsShowOnlyOnTheFieldsAndTheReloadButton) {
    window->eExt->setText(QStringLiteral("10.20.30.40"));  // a filled address keeps its hint
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.name);
        QWidget* control = Control(c.name);
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        control->setVisible(true);  // the hidden indicator too
        const QPoint inside(control->width() / 2, control->height() / 2);
        QHelpEvent help(QEvent::ToolTip, inside, control->mapToGlobal(inside));
        QApplication::sendEvent(control, &help);
        if (c.hint == Hint::None) {
            EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
        } else {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), HintText(c.hint));
        }
    }
    QToolTip::hideText();
}

// --- the two special fields -----------------------------------------------------------------

TEST_F(LayoutTest, CurrentAddressIsFramelessOnTheBackgroundAndCanOnlyBeCopied) {
    TEdit* ext = window->eExt;
    EXPECT_TRUE(ext->isReadOnly());
    EXPECT_FALSE(ext->hasFrame());
    EXPECT_EQ(ext->palette().color(QPalette::Base).alpha(), 0);

    // Empty, it does not show at all: its whole box is window background.
    const QImage image = Grab();
    for (int y = ext->y(); y < ext->y() + ext->height(); ++y) {
        for (int x = ext->x(); x < ext->x() + ext->width(); ++x) {
            ASSERT_EQ(ColourName(image.pixel(x, y)), kBackground.name(QColor::HexArgb))
                << "at " << x << "," << y;
        }
    }

    const QString address = QStringLiteral("10.20.30.40");
    ext->setText(address);
    QTest::keyClick(KeyTarget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), ext);
    QTest::keyClicks(ext, QStringLiteral("9"));
    QTest::keyClick(ext, Qt::Key_Backspace);
    QTest::keyClick(ext, Qt::Key_Delete);
    QTest::keyClick(ext, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ext, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(ext->text(), address);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(ext, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ext->text(), address);

    QTest::keyClick(ext, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ext, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), address);
}

TEST_F(LayoutTest, PasswordIsMaskedAndNeverReachesTheClipboard) {
    TEdit* pass = window->ePass;
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    pass->setFocus();
    QTest::keyClicks(pass, QStringLiteral("secret"));
    EXPECT_EQ(pass->text(), QStringLiteral("secret"));
    EXPECT_FALSE(pass->displayText().contains(QStringLiteral("secret")));

    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(pass, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pass, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    QTest::keyClick(pass, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pass, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

// --- focus ----------------------------------------------------------------------------------

TEST_F(LayoutTest, NoControlHasTheFocusAtFirstAndTypingReachesNoField) {
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == nullptr || focus == window.get()) << FocusName().toStdString();
    QTest::keyClicks(KeyTarget(), QStringLiteral("10.20"));
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(window->eVPN), static_cast<QLineEdit*>(window->eUser),
          static_cast<QLineEdit*>(window->ePass), static_cast<QLineEdit*>(window->eExt)}) {
        EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
    }
    QTest::keyClick(KeyTarget(), Qt::Key_Tab);
    EXPECT_EQ(FocusName(), QStringLiteral("eExt"));
}

// A click into a field or onto the reload button moves the focus there, as it does for any
// button; the reload button keeps its focus mark for keyboard users.
TEST_F(LayoutTest, AClickMovesTheFocusToTheFieldOrButtonClicked) {
    for (const char* name : {"eVPN", "bReload", "eUser", "ePass", "eExt", "bReload"}) {
        SCOPED_TRACE(name);
        QWidget* control = Control(name);
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_EQ(FocusName(), QString::fromLatin1(name));
    }
}

// Whether the drop button is enabled, and what the system lets Tab visit: every control, or
// text fields only unless a control insists (macOS with its keyboard navigation turned off).
// The cycle must be the same either way.
using TabCycleCase = std::tuple<bool, Qt::TabFocusBehavior>;

class TabCycleTest : public LayoutTest, public ::testing::WithParamInterface<TabCycleCase> {
protected:
    void SetUp() override {
        systemSetting_ = QGuiApplication::styleHints()->tabFocusBehavior();
        QGuiApplication::styleHints()->setTabFocusBehavior(std::get<1>(GetParam()));
        LayoutTest::SetUp();
    }
    void TearDown() override {
        LayoutTest::TearDown();
        QGuiApplication::styleHints()->setTabFocusBehavior(systemSetting_);
    }

private:
    Qt::TabFocusBehavior systemSetting_ = Qt::TabFocusAllControls;
};

TEST_P(TabCycleTest, TabAndShiftTabWalkTheCycleSkippingADisabledDropButton) {
    const bool dropEnabled = std::get<0>(GetParam());
    if (dropEnabled) {
        window->eVPN->setText(QStringLiteral("10.20.1.2"));
        window->eUser->setText(QStringLiteral("user"));
        window->ePass->setText(QStringLiteral("pass"));
    }
    ASSERT_EQ(window->bGo->isEnabled(), dropEnabled);

    QStringList cycle = {"eExt", "eVPN", "eUser", "ePass", "bGo", "bCancel", "bReload"};
    if (!dropEnabled) cycle.removeOne(QStringLiteral("bGo"));

    QStringList forward;
    for (qsizetype i = 0; i <= cycle.size(); ++i) {
        QTest::keyClick(KeyTarget(), Qt::Key_Tab);
        forward << FocusName();
    }
    EXPECT_EQ(forward, cycle + QStringList{cycle.first()});  // and round again

    // From eExt, Shift+Tab walks the same cycle backward.
    QStringList backward;
    for (qsizetype i = 0; i < cycle.size(); ++i) {
        QTest::keyClick(KeyTarget(), Qt::Key_Tab, Qt::ShiftModifier);
        backward << FocusName();
    }
    EXPECT_EQ(backward, QStringList(cycle.rbegin(), cycle.rend()));
}

INSTANTIATE_TEST_SUITE_P(DropButton, TabCycleTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Qt::TabFocusAllControls,
                                                              Qt::TabFocusTextControls)),
                         [](const ::testing::TestParamInfo<TabCycleCase>& p) {
                             return std::string(std::get<0>(p.param) ? "Enabled" : "Disabled") +
                                    (std::get<1>(p.param) == Qt::TabFocusAllControls
                                         ? "_AllControls"
                                         : "_TextControlsOnly");
                         });

// --- the faded drop button ------------------------------------------------------------------

TEST_F(LayoutTest, DisabledDropButtonIsDrawnAtSixTenthsOpacity) {
    QPushButton* go = window->bGo;
    // The darkest pixel of the button: its black caption, or the caption seen through 0.6.
    const auto darkest = [&] {
        const QImage image = Grab().copy(go->geometry());
        int lowest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                lowest = std::min({lowest, c.red(), c.green(), c.blue()});
            }
        }
        return lowest;
    };
    const auto opacity = [&]() -> std::optional<qreal> {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(go->graphicsEffect());
        if (!effect) return std::nullopt;
        return effect->opacity();
    };

    ASSERT_FALSE(go->isEnabled());
    EXPECT_EQ(opacity(), std::optional<qreal>(0.6));
    const int disabledDarkest = darkest();

    window->eVPN->setText(QStringLiteral("10.20.1.2"));
    window->eUser->setText(QStringLiteral("user"));
    window->ePass->setText(QStringLiteral("pass"));
    ASSERT_TRUE(go->isEnabled());
    EXPECT_EQ(opacity(), std::nullopt);
    const int enabledDarkest = darkest();
    // Black at 0.6 over a light button stays well clear of black.
    EXPECT_LT(enabledDarkest, 40);
    EXPECT_GT(disabledDarkest, 80);

    window->ePass->setText(QString());
    EXPECT_EQ(opacity(), std::optional<qreal>(0.6));
}

// --- the indicator shapes -------------------------------------------------------------------

TEST_F(LayoutTest, ShapesAreFittedIntoTheirBoxesByHalfTheOutline) {
    const QRectF check = Fitted(*window->pOK).boundingRect().translated(window->pOK->pos());
    EXPECT_NEAR(check.left(), 8.5, 1e-9);
    EXPECT_NEAR(check.right(), 48.5, 1e-9);
    EXPECT_NEAR(check.top(), 128.5, 1e-9);
    EXPECT_NEAR(check.bottom(), 169.5, 1e-9);
    // The tick's lowest point.
    const QPainterPath tick = Fitted(*window->pOK).translated(window->pOK->pos());
    EXPECT_NEAR(tick.elementAt(0).x, 21.63, 0.01);
    EXPECT_NEAR(tick.elementAt(0).y, 169.5, 1e-9);

    const QPainterPath mark = Fitted(*window->pNOK).translated(window->pNOK->pos());
    const QRectF bang = mark.boundingRect();
    EXPECT_NEAR(bang.left(), 24.5, 1e-9);
    EXPECT_NEAR(bang.right(), 32.5, 1e-9);
    EXPECT_NEAR(bang.top(), 128.5, 1e-9);
    EXPECT_NEAR(bang.bottom(), 169.5, 1e-9);
    const QList<QPolygonF> figures = mark.toSubpathPolygons();
    ASSERT_EQ(figures.size(), 2);
    EXPECT_NEAR(figures[0].boundingRect().top(), 128.5, 0.01);
    EXPECT_NEAR(figures[0].boundingRect().bottom(), 153.56, 0.01);
    EXPECT_NEAR(figures[1].boundingRect().top(), 160.39, 0.01);
    EXPECT_NEAR(figures[1].boundingRect().bottom(), 169.5, 0.01);
}

// The path data may separate its words by any run of blanks, line breaks and commas.
TEST(TPathDataTest, AnyRunOfBlanksAndCommasSeparatesTheWords) {
    TPath plain;
    plain.resize(41, 42);
    plain.setData(QStringLiteral("M 9 20.42 L 2.79 14.21 L 21.71 7.71 Z M 1 1 L 2 1 L 2 2 Z"));
    ASSERT_EQ(Fitted(plain).elementCount(), 8);
    for (const char* data : {
             "M 9,20.42 L 2.79,14.21 L 21.71,7.71 Z M 1,1 L 2,1 L 2,2 Z",
             "  M\t9 ,20.42\nL 2.79 , 14.21\r\nL 21.71,,7.71 Z,M 1 1 L 2 1 L 2 2 Z  ",
         }) {
        TPath shape;
        shape.resize(41, 42);
        shape.setData(QString::fromUtf8(data));
        EXPECT_EQ(Fitted(shape), Fitted(plain)) << data;
    }
}

class IndicatorPixelsTest : public LayoutTest, public ::testing::WithParamInterface<bool> {};

// In the grabbed window: the fill colour inside the shape, black along its outline, and
// nothing but window background elsewhere in and around its box.
TEST_P(IndicatorPixelsTest, FillInsideBlackOutlineAndNothingElse) {
    const bool same = GetParam();
    window->eExt->setText(QStringLiteral("10.20.30.40"));
    window->eVPN->setText(same ? QStringLiteral("10.20.30.40") : QStringLiteral("10.20.30.41"));
    TPath* shown = same ? window->pOK : window->pNOK;
    ASSERT_TRUE(shown->isVisible());
    ASSERT_NE(window->pOK->isVisible(), window->pNOK->isVisible());

    const QImage image = Grab();
    const QPainterPath path = Fitted(*shown).translated(shown->pos());
    const QColor fill = same ? kChartreuse : kCrimson;
    const QRect box = shown->geometry();

    int inside = 0;
    int outside = 0;
    // Both shapes share the lower-left corner; nothing else stands within 4 units of it.
    const QRect area = window->pOK->geometry().adjusted(-4, -4, 4, 3);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRectF near(x + 0.5 - 1.2, y + 0.5 - 1.2, 2.4, 2.4);
            const QString colour = ColourName(image.pixel(x, y));
            if (path.contains(near)) {
                ++inside;
                ASSERT_EQ(colour, fill.name(QColor::HexArgb)) << "inside at " << x << "," << y;
            } else if (!path.intersects(near) || !box.contains(x, y)) {
                ++outside;
                ASSERT_EQ(colour, kBackground.name(QColor::HexArgb))
                    << "outside at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(inside, same ? 150 : 60);
    EXPECT_GT(outside, 500);

    // Along every edge of the outline a pixel close by is (nearly) black.
    for (const QPolygonF& figure : path.toSubpathPolygons()) {
        for (qsizetype i = 1; i < figure.size(); ++i) {
            for (const qreal t : {0.25, 0.5, 0.75}) {
                const QPointF p = figure[i - 1] + (figure[i] - figure[i - 1]) * t;
                int darkest = 255;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QColor c = image.pixelColor(int(p.x()) + dx, int(p.y()) + dy);
                        darkest = std::min(darkest, std::max({c.red(), c.green(), c.blue()}));
                    }
                }
                EXPECT_LE(darkest, 110) << "edge near " << p.x() << "," << p.y();
            }
        }
    }
    if (!same) {
        // The bar's left edge lies on a pixel boundary: one fully black column, then crimson.
        for (int y = 132; y < 150; ++y) {
            EXPECT_EQ(ColourName(image.pixel(24, y)), QColor(Qt::black).name(QColor::HexArgb));
            EXPECT_EQ(ColourName(image.pixel(25, y)), kCrimson.name(QColor::HexArgb));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Indicator, IndicatorPixelsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "CheckMark" : "ExclamationMark";
                         });

// At twice the pixel density the shapes and the icon are drawn anew, not enlarged: the
// 1-unit outline becomes two device pixels next to an unblurred fill.
TEST_F(LayoutTest, ShapesAndIconStaySharpAtPixelRatioTwo) {
    TPath* bang = window->pNOK;
    bang->show();
    for (const int ratio : {1, 2}) {
        SCOPED_TRACE(ratio);
        QImage image(bang->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        bang->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const int row = 10 * ratio;  // well inside the bar
        for (int x = 0; x < ratio; ++x) {
            EXPECT_EQ(ColourName(image.pixel(x, row)), QStringLiteral("#ff000000")) << x;
        }
        EXPECT_EQ(ColourName(image.pixel(ratio, row)), kCrimson.name(QColor::HexArgb));
    }

    const QIcon icon = zandrel::ui::RefreshIcon();
    const QPixmap sharp = icon.pixmap(QSize(20, 20), 2.0);
    EXPECT_EQ(sharp.size(), QSize(40, 40));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    // The arrow's 2-unit stroke is 4 device pixels wide, so its core is solid grey.
    const QImage arrow = sharp.toImage();
    int solid = 0;
    for (int y = 0; y < arrow.height(); ++y) {
        for (int x = 0; x < arrow.width(); ++x) {
            if (arrow.pixel(x, y) == qRgba(133, 133, 133, 255)) ++solid;
        }
    }
    EXPECT_GT(solid, 60);
}

// --- a picture for people -------------------------------------------------------------------

TEST_F(LayoutTest, WritesScreenshotsOfTheWindow) {
    const QString dir = qEnvironmentVariable("ZANDREL_TEST_OUTPUT");
    if (dir.isEmpty()) GTEST_SKIP() << "ZANDREL_TEST_OUTPUT is not set";
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/main-window.png")));

    window->eExt->setText(QStringLiteral("10.20.30.40"));
    window->eVPN->setText(QStringLiteral("10.20.30.40"));
    window->eUser->setText(QString::fromUtf8(zandrel::config::kExampleLogin));
    window->ePass->setText(QStringLiteral("secret"));
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/main-window-filled.png")));
}

}  // namespace
