// zandrel-look-preview: the real window, filled in, and optionally one of its message dialogs
// over it, for scripts/screenshots to photograph on a real desktop. It runs until it is ended.
//   zandrel-look-preview            the window
//   zandrel-look-preview --dialog   the window and a warning dialog with a text longer than a
//                                   dialog shows, so that its cut shows too
#include <QApplication>
#include <QTimer>

#include "tests/support/UnreachableService.h"
#include "ui/fMain.h"
#include "zandrel_config.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool dialog = app.arguments().contains(QStringLiteral("--dialog"));

    // The start-up lookup fails at once.
    TMain window(MainWindowOptions{zandrel::test::UnreachableServiceUrl(), {}, 2000});
    Main = &window;
    window.eExt->setText(QStringLiteral("10.20.30.40"));
    window.eVPN->setText(QStringLiteral("10.20.30.41"));
    window.eUser->setText(QString::fromUtf8(zandrel::config::kExampleLogin));
    window.ePass->setText(QStringLiteral("secret"));
    window.show();

    if (dialog) {
        QString text = QStringLiteral("The service answered: ");
        for (int i = 0; i < 250; ++i) text += QStringLiteral("session-%1 ").arg(i);
        text += QString(300, u'x');
        QTimer::singleShot(1000, &window, [&window, text] {
            window.MyMsgInfo(text, zandrel::TMsgDlgType::mtWarning);
        });
    }
    return app.exec();
}
