#pragma once

class QWidget;

namespace zandrel::ui {

// Gives the window, and through it every control on it, the standard light look's colours,
// and the hints their pale yellow, so that a dark desktop theme takes none of them.
void ApplyStandardColours(QWidget& window);

}  // namespace zandrel::ui
