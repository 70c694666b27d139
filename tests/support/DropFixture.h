#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>
#include <utility>

#include "tests/support/DialogAnswerer.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/MainWindowStart.h"
#include "ui/fMain.h"

namespace zandrel::test {

// What the user types before a drop.
struct DropFields {
    QString vpn = QStringLiteral("10.0.0.7");
    QString user = QStringLiteral("alice");
    QString password = QStringLiteral("secret");
};

// The window against a service, shown and active, with the three fields typed in key by key;
// Drop clicks "Drop VPN" as the user does.
class DropFixture {
public:
    explicit DropFixture(const MainWindowOptions& options, const DropFields& fields = {})
        : window(StartActiveWindow(options)) {
        Type(window->eVPN, fields.vpn);
        Type(window->eUser, fields.user);
        Type(window->ePass, fields.password);
    }

    // Clicks "Drop VPN", answering the dialogs that come up with these buttons in order;
    // gives what each dialog showed.
    QList<DialogAnswerer::Seen> Drop(QStringList answers = {QStringLiteral("mbOK")}) const {
        DialogAnswerer answerer(std::move(answers));
        QTest::mouseClick(window->bGo, Qt::LeftButton);
        return answerer.seen;
    }

    const std::unique_ptr<TMain> window;
};

}  // namespace zandrel::test
