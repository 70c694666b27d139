#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "platform/dialogs/DialogService.h"
#include "platform/http/HttpClient.h"
#include "settings/SettingsFile.h"
#include "ui/IdleHeapTrim.h"
#include "ui_tmain.h"
#include "zandrel_config.h"

// What the window does when a close goes ahead; the close handler receives caHide.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Where the window finds its service. The defaults are the build's configuration; tests point
// the window at a service of their own.
struct MainWindowOptions {
    QString serviceUrl = QString::fromUtf8(zandrel::config::kServiceUrl);
    QString caFile = QString::fromUtf8(zandrel::config::kCaFile);
    int timeoutMs = 60000;
};

// The one window of the program. Its controls come from the window description (tmain.ui),
// which also binds their events to the handlers below by name.
class TMain : public QWidget, public Ui::TMain {
    Q_OBJECT
public:
    using Options = MainWindowOptions;

    explicit TMain(const Options& options = Options(), QWidget* parent = nullptr);
    ~TMain() override;

    // The service client; it lives as long as the window.
    zandrel::TNetHTTPClient* MyNet = nullptr;

    // True when both texts are dotted quads whose parts convert to equal numbers.
    bool IsSameIP4(const QString& IP1, const QString& IP2) const;
    // Shows `thistext` in a modal dialog of kind `thistype` with a single OK button.
    void MyMsgInfo(const QString& thistext, zandrel::TMsgDlgType thistype);

    // The user's session ends (logout, shutdown, a termination signal, the system's quit): the
    // close sequence runs now, whatever the window waits for. The close handler runs, unless a
    // close already ran it, so the settings are saved; every dialog up is ended without an
    // answer and the window hidden; every event loop is told to end, the exchange under way
    // with it, which then fails as the application quitting; the program ends as the
    // application's loop returns. Once it has run, the window neither asks nor sends anything
    // more. Safe to call any number of times, and from inside a dialog's or an exchange's loop.
    void EndSession();
    // The desktop's session manager asks for the user's data before a logout (or at a
    // checkpoint): the settings are saved as the close saves them, and the window stays as it
    // is. Nothing once the close has run, which saved them.
    void SaveSettingsForTheSession();

    // MyNet's credentials callback: the server's challenge is answered with the texts of eUser
    // and ePass as typed; a proxy is told nothing.
    void MyNetAuthEvent(QObject* Sender, zandrel::TAuthTargetType AnAuthTarget,
                        const QString& ARealm, const QString& AURL, QString& AUserName,
                        QString& APassword, bool& AbortAuth,
                        zandrel::TAuthPersistenceType& Persistence);

signals:
    void OnCreate();
    void OnClose(TCloseAction& Action);

public slots:
    void FormCreate();
    void FormClose(TCloseAction& Action);
    void eChange();
    void IPchange();
    void bGoClick();
    void bCancelClick();
    void pReloadClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The window's frame, placement, fonts, colours, hints and the controls' looks that the
    // description cannot express; runs right after the description is applied.
    void ApplyLook();

    bool ReloadCurrentAddress();
    // Steps 1 to 3 of the close sequence: the close handler, unless a close ran it already.
    void RunCloseHandlerOnce();
    // The settings from the fields, unless settings are off for the run.
    void SaveSettings();
    // Return clicks the drop button while it is enabled; Escape clicks Close.
    bool HandleDefaultAndCancelKeys(QKeyEvent* event);

    // Full path of the settings file, in the file system's bytes; empty disables reading and
    // writing it.
    QByteArray MySettings;
    // What the load found; a file it could not read is kept at the close unless typed over.
    zandrel::settings::LoadResult settingsLoaded_ = zandrel::settings::LoadResult::NoFile;
    QString serviceUrl_;
    // The close handler has run: the window is closing or closed, and its handlers, back from a
    // dialog or an exchange, ask and send nothing more.
    bool closing_ = false;
    // Gives back the memory that start-up and each request freed, once the window is idle.
    zandrel::ui::IdleHeapTrim* idleTrim_ = nullptr;
};

// The window of this run, from its creation to the end of the program.
extern TMain* Main;
