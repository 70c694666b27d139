#pragma once

#include <QIcon>

namespace zandrel::ui {

// The refresh icon of the reload button: the icon theme's "view-refresh" where the theme has
// one, else our own circular arrow, drawn as vectors at whatever size and pixel ratio is asked.
QIcon RefreshIcon();

// Our own circular arrow alone, whatever the theme has.
QIcon BundledRefreshIcon();

}  // namespace zandrel::ui
