// How a message dialog stands to the window it asks about: a sheet attached to that window, or
// a dialog window of its own centred over it (over the screen when there is no window).
#pragma once

#include <Qt>

namespace zandrel {

struct DialogPresentation {
    // Qt::Sheet: attached to its parent window; Qt::Dialog: a window of its own.
    Qt::WindowType windowType = Qt::Dialog;
    Qt::WindowModality modality = Qt::ApplicationModal;
    // Placed by us, its frame centred over the parent's frame or the screen. A sheet is placed
    // by the system, below its window's title bar.
    bool centred = true;
};

// Whether the toolkit attaches a window-modal dialog to its window. Qt does on macOS, where such
// a dialog is a sheet; elsewhere a window-modal dialog is a window of its own.
#ifdef Q_OS_MACOS
inline constexpr bool kWindowAttachedDialogs = true;
#else
inline constexpr bool kWindowAttachedDialogs = false;
#endif

// A dialog with a parent window takes input from that window only, as a sheet where the toolkit
// has them and as a window centred over it where it has not; one without a parent is a window
// of its own, modal to the whole application and centred on the screen.
constexpr DialogPresentation PresentationFor(bool hasParent, bool windowAttachedDialogs) {
    if (!hasParent) {
        return {.windowType = Qt::Dialog, .modality = Qt::ApplicationModal, .centred = true};
    }
    if (windowAttachedDialogs) {
        return {.windowType = Qt::Sheet, .modality = Qt::WindowModal, .centred = false};
    }
    return {.windowType = Qt::Dialog, .modality = Qt::WindowModal, .centred = true};
}

}  // namespace zandrel
