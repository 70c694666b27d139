#include "platform/DialogService.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zandrel {

int TDialogServiceSync::MessageDialog(const QString& AMessage, TMsgDlgType /*ADialogType*/,
                                      TMsgDlgButtons AButtons, TMsgDlgBtn ADefaultButton,
                                      int /*AHelpCtx*/) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(AMessage, &dialog));
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    int result = mrCancel;
    auto add = [&](TMsgDlgBtn b, const char* name, const QString& caption, int value) {
        if (!AButtons.Contains(b)) return;
        auto* button = new QPushButton(caption, &dialog);
        button->setObjectName(QString::fromLatin1(name));
        button->setDefault(b == ADefaultButton);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &result, value] {
            result = value;
            dialog.done(value);
        });
        row->addWidget(button);
    };
    add(TMsgDlgBtn::mbYes, "mbYes", QStringLiteral("Ja"), mrYes);
    add(TMsgDlgBtn::mbNo, "mbNo", QStringLiteral("Nein"), mrNo);
    add(TMsgDlgBtn::mbOK, "mbOK", QStringLiteral("OK"), mrOk);
    dialog.exec();
    return result;
}

}  // namespace zandrel
