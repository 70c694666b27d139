#include "platform/dialogs/DialogService.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "platform/dialogs/DialogPresentation.h"
#include "platform/dialogs/FrameCentring.h"
#include "platform/dialogs/ShownText.h"
#include "platform/dialogs/StandardLook.h"

namespace zandrel {
namespace {

struct ButtonInfo {
    TMsgDlgBtn button;
    const char* name;     // objectName, so that tests can find and press the button
    const char* caption;  // UTF-8
    int result;
};

// In the order in which a dialog adds the buttons that are not its default.
constexpr std::array<ButtonInfo, 12> kButtons{{
    {TMsgDlgBtn::mbYes, "mbYes", "Ja", mrYes},
    {TMsgDlgBtn::mbNo, "mbNo", "Nein", mrNo},
    {TMsgDlgBtn::mbOK, "mbOK", "OK", mrOk},
    {TMsgDlgBtn::mbCancel, "mbCancel", "Abbrechen", mrCancel},
    {TMsgDlgBtn::mbAbort, "mbAbort", "Abbruch", mrAbort},
    {TMsgDlgBtn::mbRetry, "mbRetry", "Wiederholen", mrRetry},
    {TMsgDlgBtn::mbIgnore, "mbIgnore", "Ignorieren", mrIgnore},
    {TMsgDlgBtn::mbAll, "mbAll", "Alle", mrAll},
    {TMsgDlgBtn::mbNoToAll, "mbNoToAll", "Alle Nein", mrNoToAll},
    {TMsgDlgBtn::mbYesToAll, "mbYesToAll", "Alle Ja", mrYesToAll},
    {TMsgDlgBtn::mbHelp, "mbHelp", "Hilfe", mrHelp},
    {TMsgDlgBtn::mbClose, "mbClose", "Schließen", mrClose},
}};

constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        if (static_cast<std::size_t>(kButtons[i].button) != i) return false;
    }
    return kButtons.size() == static_cast<std::size_t>(TMsgDlgBtn::mbClose) + 1;
}
static_assert(InEnumOrder(), "kButtons is looked up by the button's value");

const ButtonInfo& InfoFor(TMsgDlgBtn button) { return kButtons[static_cast<std::size_t>(button)]; }

QString TitleFor(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning:
            return QStringLiteral("Warnung");
        case TMsgDlgType::mtError:
            return QStringLiteral("Fehler");
        case TMsgDlgType::mtInformation:
            return QStringLiteral("Informationen");
        case TMsgDlgType::mtConfirmation:
            return QStringLiteral("Bestätigen");
        case TMsgDlgType::mtCustom:
            break;
    }
    return {};
}

// The buttons in the order they are added: the default first when it is one of the set,
// then the rest in the fixed order; the default alone when that gives none.
std::vector<TMsgDlgBtn> ButtonsInOrder(TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
    std::vector<TMsgDlgBtn> order;
    if (buttons.Contains(defaultButton)) order.push_back(defaultButton);
    for (const ButtonInfo& info : kButtons) {
        if (info.button != defaultButton && buttons.Contains(info.button)) {
            order.push_back(info.button);
        }
    }
    if (order.empty()) order.push_back(defaultButton);
    return order;
}

// Answered only by its buttons: Escape and the window manager's close request reach
// reject(), which does nothing here. A title bar without a close box where the dialog is a
// window of its own; a sheet has no title bar at all.
class MessageDialogWindow : public QDialog {
public:
    MessageDialogWindow(QWidget* parent, Qt::WindowType type)
        : QDialog(parent, type | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}

    void reject() override {}
};

// What the dialog may cover: the available area of the screen its window is on.
QRect AvailableArea(const QWidget* parent) {
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
}

// Room kept for a window manager's frame, which is known only once the dialog is shown.
constexpr int kFrameAllowanceX = 16;
constexpr int kFrameAllowanceY = 48;
constexpr int kNarrowest = 260;
constexpr int kWidest = 420;

// The height of `text` set in `font` and wrapped to `width` as the message wraps it, or
// anything above `enough` once it is clear the text is taller than that.
int WrappedHeight(const QString& text, const QFont& font, int width, int enough) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal height = 0;
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            height += line.height();
            if (height > enough) break;
        }
        layout.endLayout();
        if (height > enough) break;
    }
    return static_cast<int>(std::ceil(height));
}

// Sizes the message so that the dialog fits `area`: as wide as its longest line within the
// usual bounds, as tall as its text, and where that is too tall, as tall as the area allows,
// scrolling the rest.
void FitMessage(QDialog& dialog, QPlainTextEdit& message, const QString& text, const QRect& area) {
    const QFontMetrics metrics(message.font());
    int widest = 0;
    for (const QString& line : text.split(u'\n')) {
        // A line this long is wider than the widest message anyway; no need to measure it.
        if (line.size() > 4 * kWidest) {
            widest = kWidest;
            break;
        }
        widest = std::max(widest, metrics.horizontalAdvance(line) + 2);
        if (widest >= kWidest) break;
    }
    const int chromeX = dialog.layout()->contentsMargins().left() +
                        dialog.layout()->contentsMargins().right() + kFrameAllowanceX;
    const int width =
        std::max(1, std::min(std::clamp(widest, kNarrowest, kWidest), area.width() - chromeX));
    message.setFixedWidth(width);

    // Everything but the message: title, spacing, buttons, margins and the frame.
    message.setFixedHeight(0);
    dialog.layout()->activate();
    const int chromeY = dialog.layout()->sizeHint().height() + kFrameAllowanceY;
    const int room = std::max(metrics.height(), area.height() - chromeY);
    // A little narrower than the message, so that the estimate errs towards room to spare.
    const int wanted = WrappedHeight(text, message.font(), width - 4, room) + 2;
    // A text that fits shows whole, without a scroll bar, which would only narrow it; one
    // that does not scrolls.
    message.setVerticalScrollBarPolicy(wanted <= room ? Qt::ScrollBarAlwaysOff
                                                      : Qt::ScrollBarAsNeeded);
    message.setFixedHeight(std::clamp(wanted, metrics.height() + 2, room));
}

// A window a dialog can stand on: on the screen and not minimised.
bool CanCarryADialog(const QWidget* window) {
    return window && window->isVisible() && !window->isMinimized();
}

// The window the dialog asks about: the active window where it can carry the dialog, else the
// application's one window on the screen, so that an outcome arriving while the user works in
// another application still stands on the window it belongs to (a sheet on it on macOS), not
// in the middle of the screen. None when there is no such window, or more than one to choose
// from.
QWidget* DialogParent() {
    QWidget* active = QApplication::activeWindow();
    if (CanCarryADialog(active)) return active;
    QWidget* only = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Dialogs, sheets, tool tips and menus are windows too, but never the one asked about.
        if (window->windowType() != Qt::Window || !CanCarryADialog(window)) continue;
        if (only) return nullptr;
        only = window;
    }
    return only;
}

// A dialog with its title in bold above the message, which is plain text: messages can carry
// text from the service, never to be read as markup.
MessageDialogWindow* BuildDialog(QWidget* parent, const DialogPresentation& presentation,
                                 TMsgDlgType type, const QString& text) {
    auto* dialog = new MessageDialogWindow(parent, presentation.windowType);
    dialog->setWindowModality(presentation.modality);
    dialog->setWindowTitle(QGuiApplication::applicationDisplayName());
    // The standard light look, whatever the desktop's theme.
    dialog->setPalette(StandardPalette());

    auto* layout = new QVBoxLayout(dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const QString title = TitleFor(type);
    auto* titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setVisible(!title.isEmpty());
    layout->addWidget(titleLabel);

    auto* message = new QPlainTextEdit(dialog);
    message->setObjectName(QStringLiteral("message"));
    message->setPlainText(text);
    message->setReadOnly(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // It reads as the dialog's text, not as a field: no frame, the dialog's background.
    message->setFrameShape(QFrame::NoFrame);
    message->document()->setDocumentMargin(0);
    QPalette plain = message->palette();
    plain.setBrush(QPalette::Base, plain.brush(QPalette::Window));
    message->setPalette(plain);
    // Long words break where they must; the text never widens the dialog.
    message->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    message->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    message->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(message);
    layout->addSpacing(8);
    return dialog;
}

// Adds the buttons in `order` below the message: the first is the default and stands
// rightmost, each further one to the left of the one before. Each answers the dialog with its
// result.
void AddButtons(QDialog& dialog, const std::vector<TMsgDlgBtn>& order) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    qobject_cast<QBoxLayout*>(dialog.layout())->addLayout(row);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ButtonInfo& info = InfoFor(order[i]);
        auto* button = new QPushButton(QString::fromUtf8(info.caption), &dialog);
        button->setObjectName(QString::fromLatin1(info.name));
        // Return presses the default button wherever the focus is, and no other button.
        button->setAutoDefault(false);
        button->setDefault(i == 0);
        const int value = info.result;
        QObject::connect(button, &QPushButton::clicked, &dialog,
                         [d = &dialog, value] { d->done(value); });
        row->insertWidget(1, button);
        if (i == 0) button->setFocus();
    }
}

// Sizes the dialog to fit its screen and, unless the system places it (a sheet), centres its
// frame over the parent's frame, or over the screen without a parent, by our own reckoning and
// once more when the window manager has framed it: Qt's default placement guesses the size of
// frames it cannot see.
void Place(QDialog& dialog, const QString& text, QWidget* parent,
           const DialogPresentation& presentation) {
    auto* message = dialog.findChild<QPlainTextEdit*>(QStringLiteral("message"));
    FitMessage(dialog, *message, text, AvailableArea(parent));
    dialog.adjustSize();  // its final size, so that it is placed by that
    if (!presentation.centred) return;
    auto* centring = new FrameCentring(
        &dialog,
        [parent = QPointer<QWidget>(parent)] {
            return parent ? CurrentFrame(*parent).center() : AvailableArea(nullptr).center();
        },
        [parent = QPointer<QWidget>(parent)] { return AvailableArea(parent); });
    centring->Place();
}

}  // namespace

int ShowMessageDialog(const QString& AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
                      TMsgDlgBtn ADefaultButton, bool windowAttachedDialogs) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        throw std::logic_error("a message dialog can only be shown from the GUI thread");
    }

    // A long text is cut before anything lays it out: the title, the fit to the screen and the
    // text box all see the part shown.
    const QString shown = ShownPart(AMessage);
    QWidget* parent = DialogParent();
    const DialogPresentation presentation =
        PresentationFor(parent != nullptr, windowAttachedDialogs);
    // On the heap: should the parent window go away while the dialog waits, it takes the
    // dialog with it and the pointer below turns null instead of dangling.
    QPointer<MessageDialogWindow> dialog = BuildDialog(parent, presentation, ADialogType, shown);
    const std::vector<TMsgDlgBtn> order = ButtonsInOrder(AButtons, ADefaultButton);
    AddButtons(*dialog, order);
    Place(*dialog, shown, parent, presentation);

    // A sheet too: exec() shows it and waits in an event loop of its own until a button hides
    // it, as it does for a window of its own.
    const int code = dialog->exec();
    if (dialog) dialog->deleteLater();

    // Only an answer given by one of the buttons counts; anything else is a cancel.
    for (TMsgDlgBtn b : order) {
        if (InfoFor(b).result == code) return code;
    }
    return mrCancel;
}

int TDialogServiceSync::MessageDialog(const QString& AMessage, TMsgDlgType ADialogType,
                                      TMsgDlgButtons AButtons, TMsgDlgBtn ADefaultButton,
                                      int /*AHelpCtx*/) {
    return ShowMessageDialog(AMessage, ADialogType, AButtons, ADefaultButton,
                             kWindowAttachedDialogs);
}

}  // namespace zandrel
