// The address comparison behind the window's indicator, on its own so that it can be read and
// tested without a window.
#pragma once

#include <QString>

namespace zandrel::ui {

// True when both texts are dotted quads whose parts convert to equal numbers. IP1 is the
// current address, IP2 the VPN address; their order matters (see the definition).
bool IsSameIP4(const QString& IP1, const QString& IP2);

}  // namespace zandrel::ui
