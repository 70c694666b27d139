#include "ui/fMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>

#include "platform/StrToIntDef.h"
#include "service/ServiceClient.h"
#include "settings/SettingsFile.h"

using zandrel::TMsgDlgBtn;
using zandrel::TMsgDlgType;

TMain* Main = nullptr;

namespace {

// An empty text has no parts at all; any other text has one part more than it has dots.
QStringList SplitAddress(const QString& text) {
    if (text.isEmpty()) return {};
    return text.split(u'.', Qt::KeepEmptyParts);
}

}  // namespace

TMain::TMain(const Options& options, QWidget* parent)
    : QWidget(parent), serviceUrl_(options.serviceUrl) {
    MyNet = new zandrel::TNetHTTPClient(this);
    zandrel::service::SetUpServiceClient(*MyNet, options.serviceUrl, options.caFile);
    MyNet->ConnectionTimeout = options.timeoutMs;
    MyNet->SendTimeout = options.timeoutMs;
    MyNet->ResponseTimeout = options.timeoutMs;
    MyNet->OnAuthEvent = [this](QObject* sender, zandrel::TAuthTargetType target,
                                const QString& realm, const QString& url, QString& user,
                                QString& password, bool& abort,
                                zandrel::TAuthPersistenceType& persistence) {
        MyNetAuthEvent(sender, target, realm, url, user, password, abort, persistence);
    };

    // The description creates the controls and binds their events; no change event of a
    // field reaches a handler while it is applied.
    setupUi(this);

    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    // Ctrl+W closes the window, Ctrl+Q quits the application (which closes the window first).
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quitKey, &QShortcut::activated, qApp, &QCoreApplication::quit);

    emit OnCreate();
}

TMain::~TMain() = default;

void TMain::FormCreate() {
    MySettings = zandrel::settings::SettingsPath();
    if (!MySettings.isEmpty()) {
        zandrel::settings::LoadSettings(
            MySettings, [this](const QString& text) { eVPN->setText(text); },
            [this](const QString& text) { eUser->setText(text); });
    }
    eChange();
    ReloadCurrentAddress();
}

void TMain::FormClose(TCloseAction& /*Action*/) {
    if (MySettings.isEmpty()) return;
    zandrel::settings::SaveSettings(MySettings, eUser->text(), eVPN->text());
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
    const QStringList parts1 = SplitAddress(IP1);
    const QStringList parts2 = SplitAddress(IP2);
    if (parts1.size() != 4 || parts2.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        // A part that does not convert counts as -1 on one side and -2 on the other, so two
        // parts that do not convert never match each other.
        if (zandrel::StrToIntDef(parts1[i], -1) != zandrel::StrToIntDef(parts2[i], -2)) {
            return false;
        }
    }
    return true;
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
        if (answer == zandrel::mrNo) return;
    }
    const auto outcome = zandrel::service::DropSession(*MyNet, serviceUrl_, eVPN->text());
    MyMsgInfo(outcome.message, outcome.kind);
    ReloadCurrentAddress();
}

void TMain::bCancelClick() { close(); }

void TMain::pReloadClick() { ReloadCurrentAddress(); }

bool TMain::ReloadCurrentAddress() {
    const auto address = zandrel::service::FetchCurrentAddress(*MyNet, serviceUrl_);
    if (!address) return false;
    if (!address->isEmpty()) eExt->setText(*address);
    IPchange();
    return true;
}

void TMain::MyNetAuthEvent(QObject* /*Sender*/, zandrel::TAuthTargetType AnAuthTarget,
                           const QString& /*ARealm*/, const QString& /*AURL*/, QString& AUserName,
                           QString& APassword, bool& /*AbortAuth*/,
                           zandrel::TAuthPersistenceType& /*Persistence*/) {
    zandrel::service::AnswerChallenge(AnAuthTarget, eUser->text(), ePass->text(), AUserName,
                                      APassword);
}

void TMain::closeEvent(QCloseEvent* event) {
    // Every way of closing ends here; a close already under way does nothing more.
    if (!closing_) {
        closing_ = true;
        TCloseAction action = caHide;
        emit OnClose(action);
    }
    event->accept();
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
