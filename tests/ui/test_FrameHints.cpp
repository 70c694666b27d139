// What the window and its message dialog tell an X11 window manager about their frames: a
// title bar with the close box and the minimise button and no maximise button for the window,
// no window button at all for the dialog, and a size that cannot change. Read back from the X
// server, on the xcb platform under Xvfb (the test command starts one), with no window manager.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/support/DialogWatch.h"
#include "tests/support/MainWindowStart.h"
#include "tests/support/WindowShow.h"
#include "ui/fMain.h"

namespace {

using zandrel::test::ShowExposed;
using zandrel::test::UnreachableOptions;

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr uint32_t kHasFunctions = 1u << 0;
constexpr uint32_t kHasDecorations = 1u << 1;
constexpr uint32_t kFuncAll = 1u << 0;
constexpr uint32_t kFuncMinimise = 1u << 3;
constexpr uint32_t kFuncMaximise = 1u << 4;
constexpr uint32_t kFuncClose = 1u << 5;
constexpr uint32_t kDecorAll = 1u << 0;
constexpr uint32_t kDecorTitle = 1u << 3;
constexpr uint32_t kDecorMinimise = 1u << 5;
constexpr uint32_t kDecorMaximise = 1u << 6;

// WM_NORMAL_HINTS: flags, 4 unused, minimum width and height, maximum width and height, ...
constexpr uint32_t kMinSize = 1u << 4;
constexpr uint32_t kMaxSize = 1u << 5;

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The 32-bit items of a window's property, empty when it is not set.
std::vector<uint32_t> Property(const QWidget& window, const char* name) {
    xcb_connection_t* c = Connection();
    const auto atomCookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, atomCookie, nullptr);
    if (!atom) return {};
    const auto cookie = xcb_get_property(c, 0, static_cast<xcb_window_t>(window.winId()),
                                         atom->atom, XCB_ATOM_ANY, 0, 64);
    std::free(atom);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply) return {};
    std::vector<uint32_t> items;
    if (reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        items.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return items;
}

struct FrameCase {
    const char* name;
    bool dialog;              // the message dialog over the window, or the window itself
    uint32_t functionsOn;     // Motif functions that must be offered
    uint32_t functionsOff;    // ... and those that must not
    uint32_t decorationsOn;   // Motif decorations that must be drawn (when the hint has any)
    uint32_t decorationsOff;  // ... and those that must not
};

class FrameHints : public ::testing::TestWithParam<FrameCase> {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !Connection()) {
            GTEST_SKIP() << "needs Qt's xcb platform (the test command runs it under Xvfb)";
        }
    }
};

void ExpectFrame(const QWidget& window, const FrameCase& c) {
    const std::vector<uint32_t> motif = Property(window, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u) << "no _MOTIF_WM_HINTS";
    const uint32_t flags = motif[0], functions = motif[1], decorations = motif[2];
    // Without the functions flag a window manager offers every function, maximise included.
    ASSERT_TRUE(flags & kHasFunctions);
    EXPECT_EQ(functions & kFuncAll, 0u);
    EXPECT_EQ(functions & c.functionsOn, c.functionsOn);
    EXPECT_EQ(functions & c.functionsOff, 0u);
    ASSERT_TRUE(c.decorationsOn == 0 || (flags & kHasDecorations));
    if (flags & kHasDecorations) {
        EXPECT_EQ(decorations & kDecorAll, 0u);
        EXPECT_EQ(decorations & c.decorationsOn, c.decorationsOn);
        EXPECT_EQ(decorations & c.decorationsOff, 0u);
    }

    // A window whose least and largest sizes are its size cannot be resized or zoomed.
    const std::vector<uint32_t> normal = Property(window, "WM_NORMAL_HINTS");
    ASSERT_GE(normal.size(), 9u) << "no WM_NORMAL_HINTS";
    EXPECT_EQ(normal[0] & (kMinSize | kMaxSize), kMinSize | kMaxSize);
    const QSize size = window.size();
    EXPECT_EQ(normal[5], uint32_t(size.width()));
    EXPECT_EQ(normal[6], uint32_t(size.height()));
    EXPECT_EQ(normal[7], uint32_t(size.width()));
    EXPECT_EQ(normal[8], uint32_t(size.height()));
}

TEST_P(FrameHints, OfferOnlyTheirButtonsAndAFixedSize) {
    const FrameCase& c = GetParam();
    TMain window(UnreachableOptions());
    ASSERT_TRUE(ShowExposed(window));
    if (!c.dialog) {
        ExpectFrame(window, c);
        return;
    }

    // Looks at the dialog once it is on screen, then answers it with its button.
    const zandrel::test::DialogsExpected answeredHere;
    bool looked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed()) return;
        poll.stop();
        ExpectFrame(*dialog, c);
        looked = true;
        if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("mbOK"))) ok->click();
    });
    poll.start(20);
    // Ends the dialog should the check above have failed before answering it.
    QTimer::singleShot(60000, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (auto* ok = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("mbOK")) : nullptr)
            ok->click();
    });
    window.MyMsgInfo(QStringLiteral("The service answered: done."),
                     zandrel::TMsgDlgType::mtInformation);
    EXPECT_TRUE(looked);
}

// The window: the close box and the minimise button, never maximise. The message dialog:
// answered only by its buttons, so no close box, minimise or maximise either.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameHints,
    ::testing::Values(FrameCase{.name = "Window",
                                .dialog = false,
                                .functionsOn = kFuncMinimise | kFuncClose,
                                .functionsOff = kFuncMaximise,
                                .decorationsOn = kDecorTitle | kDecorMinimise,
                                .decorationsOff = kDecorMaximise},
                      FrameCase{.name = "MessageDialog",
                                .dialog = true,
                                .functionsOn = 0,
                                .functionsOff = kFuncMaximise | kFuncMinimise | kFuncClose,
                                .decorationsOn = 0,
                                .decorationsOff = kDecorMaximise | kDecorMinimise}),
    [](const ::testing::TestParamInfo<FrameCase>& p) { return p.param.name; });

}  // namespace
