// The reload button shows our own grey arrow whatever icon theme the desktop has. A dark icon
// theme draws its "view-refresh" near-white, which on the white button would leave a blank
// square; here a theme made for the test, whose "view-refresh" is a plain white square, is the
// current theme before the window exists, as a desktop's would be.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "tests/support/MainWindowStart.h"
#include "tests/support/WindowShow.h"
#include "ui/fMain.h"

namespace {

using zandrel::test::ShowActive;
using zandrel::test::UnreachableOptions;

const QRgb kArrowGrey = qRgb(133, 133, 133);

// An icon theme with a white square for "view-refresh", in a temporary directory.
class WhiteIconTheme {
public:
    WhiteIconTheme() {
        const QString theme = dir_.path() + QStringLiteral("/white-square");
        QDir().mkpath(theme + QStringLiteral("/actions"));
        QFile index(theme + QStringLiteral("/index.theme"));
        index.open(QIODevice::WriteOnly);
        index.write(
            "[Icon Theme]\nName=White square\nDirectories=actions\n\n"
            "[actions]\nSize=20\nMinSize=8\nMaxSize=512\nType=Scalable\nContext=Actions\n");
        index.close();
        QImage square(64, 64, QImage::Format_ARGB32);
        square.fill(Qt::white);
        square.save(theme + QStringLiteral("/actions/view-refresh.png"));

        QIcon::setThemeSearchPaths({dir_.path()});
        QIcon::setThemeName(QStringLiteral("white-square"));
    }

    bool HasRefreshIcon() const { return QIcon::hasThemeIcon(QStringLiteral("view-refresh")); }

private:
    QTemporaryDir dir_;
};

struct Census {
    int grey = 0;   // solid arrow grey
    int white = 0;  // opaque, near-white
};

Census Count(const QImage& image) {
    Census census;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == (kArrowGrey | 0xff000000u)) ++census.grey;
            if (qAlpha(pixel) == 255 && qRed(pixel) > 240 && qGreen(pixel) > 240 &&
                qBlue(pixel) > 240) {
                ++census.white;
            }
        }
    }
    return census;
}

TEST(ReloadIconTest, ShowsOurGreyArrowUnderAThemeWithAWhiteRefreshIcon) {
    WhiteIconTheme theme;
    ASSERT_TRUE(theme.HasRefreshIcon()) << "the test theme is not in use";

    TMain window(UnreachableOptions());
    ASSERT_TRUE(ShowActive(window));
    QToolButton* reload = window.bReload;

    // The icon as the button asks for it: the arrow alone, on a transparent ground.
    const QImage icon =
        reload->icon().pixmap(reload->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(20, 20));
    const Census drawn = Count(icon);
    EXPECT_GT(drawn.grey, 10);
    EXPECT_EQ(drawn.white, 0);

    // And as the user sees it: the arrow's grey in the middle of the white button, which shows
    // through all around the arrow but not where it is drawn.
    const QRect middle(reload->rect().center() - QPoint(10, 10), QSize(20, 20));
    const QImage shown = reload->grab(middle).toImage().convertToFormat(QImage::Format_ARGB32);
    const Census seen = Count(shown);
    EXPECT_GT(seen.grey, 10);
    EXPECT_LT(seen.white, 20 * 20 - 50) << "a white square where the arrow should be";

    // A picture for people.
    const QString dir = qEnvironmentVariable("ZANDREL_TEST_OUTPUT");
    if (!dir.isEmpty() && QDir().mkpath(dir)) {
        EXPECT_TRUE(window.grab().save(dir + QStringLiteral("/main-window-white-icon-theme.png")));
    }
}

}  // namespace
