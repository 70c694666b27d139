#pragma once

#include <QIcon>

namespace zandrel::ui {

// The refresh icon of the reload button: our own grey circular arrow, drawn as vectors at
// whatever size and pixel ratio is asked. The desktop's icon theme is never asked: a dark
// theme's near-white "view-refresh" would vanish on the white button, and the lookup would
// keep the theme's index in memory for the whole run.
QIcon RefreshIcon();

}  // namespace zandrel::ui
