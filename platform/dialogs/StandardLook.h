#pragma once

#include <QPalette>

namespace zandrel {

// The colours of the platform's standard light look, which the window and its dialogs keep
// whatever the desktop's theme: a light grey window with black text, white fields and white
// buttons with black captions, and a half-transparent blue selection. Every colour role is set
// for every colour group, so that no colour of a dark theme can leak in through a role left
// open. The disabled group repeats the active one: a disabled control is faded as a whole, not
// recoloured.
QPalette StandardPalette();

// Hints (tooltips): black text on a pale yellow, readable next to the window's colours.
QPalette StandardHintPalette();

}  // namespace zandrel
