#include "ui/SameIP4.h"

#include <QStringList>

#include "platform/text/StrToIntDef.h"

namespace zandrel::ui {

namespace {

// An empty text has no parts at all; any other text has one part more than it has dots.
QStringList SplitAddress(const QString& text) {
    if (text.isEmpty()) return {};
    return text.split(u'.', Qt::KeepEmptyParts);
}

}  // namespace

bool IsSameIP4(const QString& IP1, const QString& IP2) {
    const QStringList parts1 = SplitAddress(IP1);
    const QStringList parts2 = SplitAddress(IP2);
    if (parts1.size() != 4 || parts2.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        // A part that does not convert counts as -1 on one side and -2 on the other, so two
        // parts that do not convert never match each other.
        if (StrToIntDef(parts1[i], -1) != StrToIntDef(parts2[i], -2)) return false;
    }
    return true;
}

}  // namespace zandrel::ui
