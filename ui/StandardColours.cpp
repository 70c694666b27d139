#include "ui/StandardColours.h"

#include <QToolTip>
#include <QWidget>

#include "platform/dialogs/StandardLook.h"

namespace zandrel::ui {

void ApplyStandardColours(QWidget& window) {
    // Every role in every group is the window's own, so none comes from the application's
    // palette or from a theme's palette for fields or buttons; the controls inherit them all.
    window.setPalette(StandardPalette());
    // Hints are windows of their own and take their colours from here, not from the window.
    QToolTip::setPalette(StandardHintPalette());
}

}  // namespace zandrel::ui
