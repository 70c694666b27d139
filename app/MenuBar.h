// The menu bar macOS shows at the top of the screen while the program is active.
#pragma once

#include <QMenuBar>
#include <memory>

namespace zandrel {

// Whether the system shows the active application's menus in one bar at the top of the screen,
// led by an application menu that the toolkit builds: macOS. Elsewhere the window has no menu.
#ifdef Q_OS_MACOS
inline constexpr bool kScreenMenuBar = true;
#else
inline constexpr bool kScreenMenuBar = false;
#endif

// The program's menu bar, without a parent, so that it is the bar of every window: after the
// application menu that Qt puts first, the window menu "Fenster" with "Im Dock ablegen" (the
// Command key with M on macOS), which minimises the active window into the Dock. Neither item
// has a role, so that Qt moves nothing of it into the application menu, whose About and
// Preferences items stay hidden.
std::unique_ptr<QMenuBar> MakeMenuBar();

}  // namespace zandrel
