#pragma once

#include <QString>
#include <initializer_list>

namespace zandrel {

// Kinds of message dialog, in this order.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Dialog buttons, in the order in which a dialog adds those that are not its default.
enum class TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose,
};

// A set of dialog buttons.
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
        for (TMsgDlgBtn b : buttons) bits_ |= Bit(b);
    }
    constexpr bool Contains(TMsgDlgBtn b) const { return (bits_ & Bit(b)) != 0; }
    constexpr bool IsEmpty() const { return bits_ == 0; }

private:
    static constexpr unsigned Bit(TMsgDlgBtn b) { return 1U << static_cast<unsigned>(b); }
    unsigned bits_ = 0;
};

// Results a dialog gives for its buttons.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrClose = 8;
inline constexpr int mrHelp = 9;
inline constexpr int mrAll = 12;
inline constexpr int mrNoToAll = 13;
inline constexpr int mrYesToAll = 14;

// The synchronous message dialog: every dialog of the program goes through here, so that a
// test can answer it by pressing one of its real buttons (each button's objectName is the
// button's name, "mbYes", "mbNo", "mbOK", ...).
class TDialogServiceSync {
public:
    // Shows the message modally and returns the result of the button the user pressed. The dialog
    // stands on a window: the active one, else, when another application is active, the
    // application's one window on the screen (not minimised). It then takes input from that window
    // only: a sheet on it where the toolkit has window-attached dialogs (macOS), elsewhere a dialog
    // centred over it; without such a window it is modal to the application and centred on the
    // screen. Either way the call waits, events still handled, until a button is pressed: the
    // dialog can be answered only by its buttons, and any other ending gives mrCancel. The title
    // for the kind stands in bold (QLabel "title") above the message, a read-only plain text box
    // ("message") that wraps long words and scrolls a text too tall for the screen, so that the
    // dialog always fits the available area of its screen. A message longer than 2,000 characters
    // shows only its beginning, cut between two characters as the reader sees them, and "…"
    // (ShownPart, platform/dialogs/ShownText.h). The default button is added first and stands
    // rightmost, and only it answers Return. `AHelpCtx` has no effect. Throws std::logic_error when
    // called off the GUI thread.
    static int MessageDialog(const QString& AMessage, TMsgDlgType ADialogType,
                             TMsgDlgButtons AButtons, TMsgDlgBtn ADefaultButton, int AHelpCtx);
};

// The message dialog as TDialogServiceSync::MessageDialog shows it, where the toolkit does or
// does not attach a window-modal dialog to its window; MessageDialog passes the toolkit's own
// answer, kWindowAttachedDialogs (platform/dialogs/DialogPresentation.h).
int ShowMessageDialog(const QString& AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
                      TMsgDlgBtn ADefaultButton, bool windowAttachedDialogs);

}  // namespace zandrel
