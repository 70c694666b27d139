// The window and its dialogs read the same on any desktop theme. Every text, measured on a
// grabbed image of the real window or dialog, stands out from the background right behind it
// by at least 4.5:1, the WCAG AA contrast: with the default palette, and with a dark palette
// set before the window is created, as a dark platform theme (GTK's Adwaita:dark) does, for
// the application and for fields and buttons in particular.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "platform/dialogs/DialogService.h"
#include "tests/support/DialogWatch.h"
#include "tests/support/MainWindowStart.h"
#include "tests/support/WindowShow.h"
#include "ui/fMain.h"

namespace {

using zandrel::test::ShowActive;
using zandrel::test::UnreachableOptions;

using zandrel::TDialogServiceSync;
using zandrel::TMsgDlgBtn;
using zandrel::TMsgDlgType;

constexpr double kWcagAA = 4.5;

// Relative luminance and contrast ratio, as WCAG 2 defines them.
double Luminance(const QColor& colour) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
           0.0722 * linear(colour.blue());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Measured {
    double ratio = 0;
    QColor text;
    QColor background;
};

// The background is the commonest colour of the area, the text the pixel that stands out
// most from it: the core of a glyph, where antialiasing has not blended it.
Measured TextContrast(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    }
    Measured m;
    if (counts.empty()) return m;
    m.background = QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                              return a.second < b.second;
                          })->first);
    for (const auto& [rgb, count] : counts) {
        const double ratio = Contrast(QColor(rgb), m.background);
        if (ratio > m.ratio) {
            m.ratio = ratio;
            m.text = QColor(rgb);
        }
    }
    return m;
}

// Figures for people, in the test's output.
void Report(const char* theme, const QString& what, const Measured& m) {
    std::printf("contrast %-7s %-24s %5.2f:1  text %s on %s\n", theme, qPrintable(what), m.ratio,
                qPrintable(m.text.name()), qPrintable(m.background.name()));
}

// Roughly what GTK's Adwaita:dark hands Qt: dark faces with light text.
QPalette DarkPalette() {
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x24, 0x24, 0x24));
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
        dark.setColor(group, QPalette::AlternateBase, QColor(0x2A, 0x2A, 0x2A));
        dark.setColor(group, QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
        dark.setColor(group, QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
        dark.setColor(group, QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
        dark.setColor(group, QPalette::Highlight, QColor(0x35, 0x84, 0xE4));
        dark.setColor(group, QPalette::HighlightedText, Qt::white);
        dark.setColor(group, QPalette::ToolTipBase, QColor(0x10, 0x10, 0x10));
        dark.setColor(group, QPalette::ToolTipText, Qt::white);
    }
    return dark;
}

// The control classes a platform theme gives palettes of their own.
const char* const kThemedClasses[] = {"QLineEdit",      "QPushButton",     "QToolButton", "QLabel",
                                      "QPlainTextEdit", "QAbstractButton", "QDialog"};

enum class Theme { Default, Dark };

class LookTest : public ::testing::TestWithParam<Theme> {
protected:
    void SetUp() override {
        if (GetParam() == Theme::Dark) {
            saved_ = QApplication::palette();
            for (const char* name : kThemedClasses)
                savedClasses_[name] = QApplication::palette(name);
            savedHint_ = QToolTip::palette();
            QApplication::setPalette(DarkPalette());
            for (const char* name : kThemedClasses) QApplication::setPalette(DarkPalette(), name);
            QToolTip::setPalette(DarkPalette());
        }
        window = std::make_unique<TMain>(UnreachableOptions());
        ASSERT_TRUE(ShowActive(*window));
    }

    void TearDown() override {
        QToolTip::hideText();
        window.reset();
        if (saved_) {
            QApplication::setPalette(*saved_);
            for (const auto& [name, palette] : savedClasses_)
                QApplication::setPalette(palette, name);
            QToolTip::setPalette(savedHint_);
        }
    }

    const char* ThemeName() const { return GetParam() == Theme::Dark ? "dark" : "default"; }

    void ExpectReadable(const QImage& image, const QString& what, const QRect& area) {
        const Measured m = TextContrast(image, area);
        Report(ThemeName(), what, m);
        EXPECT_GE(m.ratio, kWcagAA)
            << what.toStdString() << ": text " << m.text.name().toStdString() << " on "
            << m.background.name().toStdString();
    }

    void FillFields() {
        window->eExt->setText(QStringLiteral("10.20.30.40"));
        window->eVPN->setText(QStringLiteral("10.20.30.41"));
        window->eUser->setText(QStringLiteral("jdoe@example.org"));
        window->ePass->setText(QStringLiteral("secret"));
        ASSERT_TRUE(window->bGo->isEnabled());
    }

    QImage Grab(QWidget& widget) {
        return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<TMain> window;

private:
    std::optional<QPalette> saved_;
    std::map<const char*, QPalette> savedClasses_;
    QPalette savedHint_;
};

// Inside a frame or a button's edge; a label's whole box.
constexpr int kInset = 3;

TEST_P(LookTest, FieldTextsLabelsAndCaptionsReadAgainstTheirBackground) {
    FillFields();
    const QImage image = Grab(*window);
    for (QWidget* field :
         {static_cast<QWidget*>(window->eExt), static_cast<QWidget*>(window->eVPN),
          static_cast<QWidget*>(window->eUser), static_cast<QWidget*>(window->ePass)}) {
        ExpectReadable(image, field->objectName(),
                       field->geometry().adjusted(kInset, kInset, -kInset, -kInset));
    }
    for (QLabel* label : {window->lExt, window->lVPN, window->lUser, window->lPass}) {
        ExpectReadable(image, label->objectName(), label->geometry());
    }
    for (QPushButton* button : {window->bGo, window->bCancel}) {
        ExpectReadable(image, button->objectName(),
                       button->geometry().adjusted(kInset, kInset, -kInset, -kInset));
    }
    // The fields are white and the buttons' faces light, as in the standard look.
    for (QWidget* control :
         {static_cast<QWidget*>(window->eVPN), static_cast<QWidget*>(window->bCancel)}) {
        const Measured m =
            TextContrast(image, control->geometry().adjusted(kInset, kInset, -kInset, -kInset));
        EXPECT_GT(Luminance(m.background), 0.8) << control->objectName().toStdString();
    }
}

TEST_P(LookTest, PressedButtonCaptionReadsOnItsPressedFace) {
    FillFields();
    for (QPushButton* button : {window->bGo, window->bCancel}) {
        QTest::mousePress(button, Qt::LeftButton);
        ASSERT_TRUE(button->isDown());
        const QImage image = Grab(*window);
        ExpectReadable(image, button->objectName() + QStringLiteral(" pressed"),
                       button->geometry().adjusted(kInset, kInset, -kInset, -kInset));
        // Let go outside the button, so that it is not clicked.
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, -20));
        ASSERT_FALSE(button->isDown());
    }
}

TEST_P(LookTest, HintReadsAgainstItsBackground) {
    const QPoint inside(window->eVPN->width() / 2, window->eVPN->height() / 2);
    QHelpEvent help(QEvent::ToolTip, inside, window->eVPN->mapToGlobal(inside));
    QApplication::sendEvent(window->eVPN, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
    }
    ASSERT_NE(tip, nullptr);
    const QImage image = Grab(*tip);
    const QRect face = image.rect().adjusted(2, 2, -2, -2);
    ExpectReadable(image, QStringLiteral("hint"), face);
    // Pale, as next to the window's light colours, whatever the theme's hints look like.
    EXPECT_GT(Luminance(TextContrast(image, face).background), 0.8);
}

TEST_P(LookTest, DialogTitleMessageAndButtonReadAgainstTheirBackground) {
    const zandrel::test::DialogsExpected answeredHere;
    bool looked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (looked || !dialog || !dialog->isVisible()) return;
        looked = true;
        const QImage image = Grab(*dialog);
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("title"));
        auto* message = dialog->findChild<QPlainTextEdit*>(QStringLiteral("message"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("mbOK"));
        if (title && message && ok) {
            ExpectReadable(image, QStringLiteral("dialog title"), title->geometry());
            ExpectReadable(image, QStringLiteral("dialog message"), message->geometry());
            // The dialog keeps the light look too.
            EXPECT_GT(Luminance(TextContrast(image, message->geometry()).background), 0.8);
            ExpectReadable(image, QStringLiteral("dialog OK"),
                           ok->geometry().adjusted(kInset, kInset, -kInset, -kInset));
        } else {
            ADD_FAILURE() << "the dialog lacks its title, message or button";
        }
        if (ok) ok->click();
    });
    poll.start(5);
    window->MyMsgInfo(QStringLiteral("No VPN session for 10.20.0.9"), TMsgDlgType::mtWarning);
    EXPECT_TRUE(looked);
}

INSTANTIATE_TEST_SUITE_P(Palette, LookTest, ::testing::Values(Theme::Default, Theme::Dark),
                         [](const ::testing::TestParamInfo<Theme>& p) {
                             return p.param == Theme::Dark ? "Dark" : "Default";
                         });

}  // namespace
