#include "ui/fMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dialogs/FrameCentring.h"
#include "service/ServiceClient.h"
#include "ui/DisabledFade.h"
#include "ui/FixedFrame.h"
#include "ui/RefreshIcon.h"
#include "ui/SameIP4.h"
#include "ui/StandardColours.h"
#include "ui/UserInputBlocker.h"

using zandrel::TMsgDlgBtn;
using zandrel::TMsgDlgType;

TMain* Main = nullptr;

namespace {

// What the user is told of a drop, and in which kind of dialog: a success or a lost
// connection is news, anything the service refused is a warning. A drop that was never sent
// tells nothing.
struct DropMessage {
    QString text;
    TMsgDlgType kind;
};

std::optional<DropMessage> MessageFor(const zandrel::service::DropOutcome& outcome) {
    using Outcome = zandrel::service::DropOutcome;
    switch (outcome.result) {
        case Outcome::Dropped:
            return DropMessage{QStringLiteral("VPN-address is available now!"),
                               TMsgDlgType::mtInformation};
        case Outcome::WrongCredentials:
            return DropMessage{QStringLiteral("Wrong password or username!"),
                               TMsgDlgType::mtWarning};
        case Outcome::Refused:
            // The service's own words, when its reply holds them; "Unkown" is spelt as the
            // service's users have always read it.
            return DropMessage{
                outcome.statusText.value_or(
                    QStringLiteral("Unkown error (%1)").arg(static_cast<unsigned>(outcome.status))),
                TMsgDlgType::mtWarning};
        case Outcome::NotSent:
            return std::nullopt;
        case Outcome::NoConnection:
            break;
    }
    return DropMessage{QStringLiteral("The network connection was lost!"),
                       TMsgDlgType::mtInformation};
}

}  // namespace

TMain::TMain(const Options& options, QWidget* parent)
    : QWidget(parent),
      serviceUrl_(options.serviceUrl),
      idleTrim_(new zandrel::ui::IdleHeapTrim(this)) {
    MyNet = new zandrel::TNetHTTPClient(this);
    zandrel::service::SetUpServiceClient(*MyNet, options.serviceUrl, options.caFile);
    MyNet->ConnectionTimeout = options.timeoutMs;
    MyNet->SendTimeout = options.timeoutMs;
    MyNet->ResponseTimeout = options.timeoutMs;
    MyNet->OnAuthEvent = std::bind_front(&TMain::MyNetAuthEvent, this);
    // While the window waits for its service it paints but takes no input: nothing typed or
    // clicked meanwhile acts on a state the exchange is about to change, and no close ends
    // the program in the middle of a drop.
    MyNet->OnExchange = [] { return std::make_shared<zandrel::ui::UserInputBlocker>(); };

    // The description creates the controls and binds their events; no change event of a
    // field reaches a handler while it is applied.
    setupUi(this);
    ApplyLook();

    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    // Ctrl+W closes the window, Ctrl+Q quits the application (which closes the window first).
    // On macOS Qt reads Ctrl as the Command key: these are ⌘W and ⌘Q there.
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quitKey, &QShortcut::activated, qApp, &QCoreApplication::quit);

    // The window of this run is known by its global name before its creation handler runs.
    Main = this;
    emit OnCreate();
    idleTrim_->ArmAfterFirstPaint(this);
}

TMain::~TMain() {
    if (Main == this) Main = nullptr;
}

void TMain::ApplyLook() {
    // A fixed frame with only the close box and the minimise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(277, 173);
    new zandrel::ui::FixedFrame(this);  // owned by the window
    // The frame, title bar included, centred in the main screen's work area.
    const auto workArea = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    };
    auto* centring = new zandrel::FrameCentring(
        this, [workArea] { return workArea().center(); }, workArea);  // owned by the window
    centring->Place();

    // Every text in the standard interface font at 13 units; the colours are the standard
    // light look's, whatever the desktop's theme.
    QFont font = QApplication::font();
    font.setPixelSize(13);
    // The window's own texts are plain Latin and need no shaping engine; text of a script that
    // does need one (typed into a field) is still shaped. Skipping it keeps the shaper's code
    // and font tables out of memory for the run.
    font.setStyleStrategy(QFont::PreferNoShaping);
    setFont(font);
    zandrel::ui::ApplyStandardColours(*this);

    // The layout was drawn for a narrow interface font; where the standard font runs wider
    // (DejaVu Sans on Linux), a right-aligned caption would lose its first letters at the
    // label's left edge. Draw such a caption a little tighter instead, in the same font.
    for (QLabel* label : {lVPN, lUser, lPass, lExt}) {
        QFont tight = label->font();
        for (int spacing = 99; spacing >= 85; --spacing) {
            if (QFontMetricsF(tight).horizontalAdvance(label->text()) <=
                label->contentsRect().width()) {
                break;
            }
            tight.setLetterSpacing(QFont::PercentageSpacing, spacing);
        }
        label->setFont(tight);
    }

    // The current address stands directly on the window background: no frame, no field.
    QPalette bare = eExt->palette();
    bare.setColor(QPalette::Base, Qt::transparent);
    eExt->setPalette(bare);
    eExt->setAutoFillBackground(false);

    bReload->setIcon(zandrel::ui::RefreshIcon());

    const QString exampleAddress =
        QStringLiteral("e.g. %1.xxx.xxx").arg(QString::fromUtf8(zandrel::config::kNetworkPrefix));
    eVPN->setToolTip(exampleAddress);
    eExt->setToolTip(exampleAddress);
    eUser->setToolTip(
        QStringLiteral("e.g. %1").arg(QString::fromUtf8(zandrel::config::kExampleLogin)));

    // Any control, once disabled, is drawn faded; in practice that is the drop button.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        new zandrel::ui::DisabledFade(control);  // owned by the control
    }

    // No control has the focus when the window opens: the window holds it itself, so typing
    // reaches no field and the first Tab goes to the first control of the cycle.
    setFocus(Qt::OtherFocusReason);
}

void TMain::FormCreate() {
    MySettings = zandrel::settings::SettingsPath();
    if (!MySettings.isEmpty()) {
        settingsLoaded_ = zandrel::settings::LoadSettings(
            MySettings, [this](const QString& text) { eVPN->setText(text); },
            [this](const QString& text) { eUser->setText(text); });
    }
    eChange();
    ReloadCurrentAddress();
}

void TMain::FormClose(TCloseAction& /*Action*/) { SaveSettings(); }

void TMain::SaveSettings() {
    if (MySettings.isEmpty()) return;
    zandrel::settings::SaveSettingsAtClose(MySettings, settingsLoaded_, eUser->text(),
                                           eVPN->text());
}

void TMain::SaveSettingsForTheSession() {
    if (!closing_) SaveSettings();
}

void TMain::eChange() {
    bGo->setEnabled(!eVPN->text().isEmpty() && !eUser->text().isEmpty() &&
                    !ePass->text().isEmpty());
    IPchange();
}

void TMain::IPchange() {
    pOK->setVisible(IsSameIP4(eExt->text(), eVPN->text()));
    pNOK->setVisible(pOK->isHidden());
}

bool TMain::IsSameIP4(const QString& IP1, const QString& IP2) const {
    return zandrel::ui::IsSameIP4(IP1, IP2);
}

void TMain::MyMsgInfo(const QString& thistext, TMsgDlgType thistype) {
    zandrel::TDialogServiceSync::MessageDialog(thistext, thistype, {TMsgDlgBtn::mbOK},
                                               TMsgDlgBtn::mbOK, 0);
}

void TMain::bGoClick() {
    // Dropping the machine's own session cuts its connection: ask first.
    if (pOK->isVisibleTo(this)) {
        const int answer = zandrel::TDialogServiceSync::MessageDialog(
            QStringLiteral("Do you want to terminate the current VPN session?"),
            TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo,
            0);
        // Only Yes drops the session: an ending without a button (the application told to
        // quit while the question is up) is no consent.
        if (answer != zandrel::mrYes) return;
    }
    const std::optional<DropMessage> message =
        MessageFor(zandrel::service::DropSession(*MyNet, serviceUrl_, eVPN->text()));
    // Not sent: another request of MyNet still runs. Only code can start a drop meanwhile (the
    // window takes no input during an exchange); the request under way ends as it would have,
    // and the window's own exchanges end with their own lookup. The session's end meanwhile
    // abandoned the drop: nobody is there to read its outcome.
    if (!message || closing_) return;
    MyMsgInfo(message->text, message->kind);
    ReloadCurrentAddress();
}

void TMain::bCancelClick() { close(); }

void TMain::pReloadClick() { ReloadCurrentAddress(); }

bool TMain::ReloadCurrentAddress() {
    if (closing_) return false;
    const std::optional<QString> address =
        zandrel::service::FetchCurrentAddress(*MyNet, serviceUrl_).address;
    // Every request, the drop's included, ends with this lookup; what it freed goes back to
    // the system once the window waits for input again. Start-up's lookup runs before the
    // window is shown: its trim waits for the first paint.
    if (isVisible()) idleTrim_->Arm();
    if (!address) return false;
    if (!address->isEmpty()) eExt->setText(*address);
    IPchange();
    return true;
}

void TMain::MyNetAuthEvent(QObject* /*Sender*/, zandrel::TAuthTargetType AnAuthTarget,
                           const QString& /*ARealm*/, const QString& /*AURL*/, QString& AUserName,
                           QString& APassword, bool& /*AbortAuth*/,
                           zandrel::TAuthPersistenceType& /*Persistence*/) {
    zandrel::AnswerServerChallenge(AnAuthTarget, {eUser->text(), ePass->text()}, AUserName,
                                   APassword);
}

void TMain::closeEvent(QCloseEvent* event) {
    // Every way of closing ends here; a close already under way does nothing more.
    RunCloseHandlerOnce();
    event->accept();
}

void TMain::RunCloseHandlerOnce() {
    if (closing_) return;
    closing_ = true;
    TCloseAction action = caHide;
    emit OnClose(action);
}

void TMain::EndSession() {
    RunCloseHandlerOnce();
    // Nothing the window waits for may hold the end back. A dialog hidden ends its loop without
    // an answer (any ending but a button is no consent); the handler that asked finds the close
    // done and goes no further. The window goes last, so that a dialog never outlives it on
    // the screen.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible()) window->hide();
    }
    hide();
    // Every running loop ends, the exchange's too; the application's own loop returns, and
    // with it the program.
    QCoreApplication::exit(0);
}

bool TMain::HandleDefaultAndCancelKeys(QKeyEvent* event) {
    if (event->modifiers() & ~(Qt::KeypadModifier)) return false;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // While the drop button is disabled, Return reaches the field and commits it.
            if (!bGo->isEnabled()) return false;
            bGo->click();
            return true;
        case Qt::Key_Escape:
            bCancel->click();
            return true;
        default:
            return false;
    }
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        HandleDefaultAndCancelKeys(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMain::keyPressEvent(QKeyEvent* event) {
    if (!HandleDefaultAndCancelKeys(event)) QWidget::keyPressEvent(event);
}
