#include "app/SystemLook.h"

#include <QApplication>
#include <QStyleHints>

namespace zandrel {

void AdoptUniformLook() {
#ifdef Q_OS_MACOS
    // The native macOS style draws its controls itself, in the system's light or dark
    // appearance, and ignores most of the window's palette. Fusion, the style Qt uses on Linux,
    // draws them in the window's own light colours; the bundle's
    // NSRequiresAquaSystemAppearance keeps the title bar light to match.
    QApplication::setStyle(QStringLiteral("Fusion"));
    // macOS lets Tab visit text fields only unless the user turned on keyboard navigation; the
    // window's cycle runs through its buttons too. Fusion gives every control a focus policy
    // that Tab reaches either way; this keeps the system's setting out of it as well.
    QGuiApplication::styleHints()->setTabFocusBehavior(Qt::TabFocusAllControls);
#endif
}

}  // namespace zandrel
