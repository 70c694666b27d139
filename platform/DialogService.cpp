#include "platform/DialogService.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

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
// reject(), which does nothing here.
class MessageDialogWindow : public QDialog {
public:
    explicit MessageDialogWindow(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
#ifdef Q_OS_MACOS
                              | Qt::Sheet
#endif
          ) {
    }

    void reject() override {}
};

QWidget* DialogParent() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && !active->isMinimized()) return active;
    return nullptr;
}

}  // namespace

int TDialogServiceSync::MessageDialog(const QString& AMessage, TMsgDlgType ADialogType,
                                      TMsgDlgButtons AButtons, TMsgDlgBtn ADefaultButton,
                                      int /*AHelpCtx*/) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        throw std::logic_error("a message dialog can only be shown from the GUI thread");
    }

    QWidget* parent = DialogParent();
    // On the heap: should the parent window go away while the dialog waits, it takes the
    // dialog with it and the pointer below turns null instead of dangling.
    QPointer<MessageDialogWindow> dialog = new MessageDialogWindow(parent);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setWindowTitle(QGuiApplication::applicationDisplayName());

    auto* layout = new QVBoxLayout(dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const QString title = TitleFor(ADialogType);
    auto* titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("title"));
    // Messages can carry text from the service; never let it be read as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setVisible(!title.isEmpty());
    layout->addWidget(titleLabel);

    auto* messageLabel = new QLabel(AMessage, dialog);
    messageLabel->setObjectName(QStringLiteral("message"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setWordWrap(true);
    // Wide enough for a short message on one line; longer ones wrap.
    int widest = 0;
    for (const QString& line : AMessage.split(u'\n')) {
        widest = std::max(widest, messageLabel->fontMetrics().horizontalAdvance(line) + 2);
    }
    messageLabel->setMinimumWidth(std::clamp(widest, 260, 420));
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(messageLabel);
    layout->addSpacing(8);

    // The first button added is the default and stands rightmost; each further one stands to
    // the left of the one before.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    layout->addLayout(row);
    const std::vector<TMsgDlgBtn> order = ButtonsInOrder(AButtons, ADefaultButton);
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ButtonInfo& info = InfoFor(order[i]);
        auto* button = new QPushButton(QString::fromUtf8(info.caption), dialog);
        button->setObjectName(QString::fromLatin1(info.name));
        // Return presses the default button wherever the focus is, and no other button.
        button->setAutoDefault(false);
        button->setDefault(i == 0);
        const int value = info.result;
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [d = dialog.data(), value] { d->done(value); });
        row->insertWidget(1, button);
        buttons.push_back(button);
    }
    buttons.front()->setFocus();

    // Centred over the window by our own reckoning: Qt's default placement guesses the size
    // of window-manager frames it cannot see and puts the dialog 40 units too high without one.
    if (parent) {
        dialog->adjustSize();
        QRect placed(QPoint(), dialog->size());
        placed.moveCenter(parent->frameGeometry().center());
        dialog->move(placed.topLeft());
    }

    const int code = dialog->exec();
    if (dialog) dialog->deleteLater();

    // Only an answer given by one of the buttons counts; anything else is a cancel.
    for (TMsgDlgBtn b : order) {
        if (InfoFor(b).result == code) return code;
    }
    return mrCancel;
}

}  // namespace zandrel
