// The HTTPS client and the GUI: while a request runs, timers and painting go on, but the user's
// input is discarded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "tests/support/HttpClientFixture.h"
#include "tests/support/WindowShow.h"

using zandrel::ENetHTTPClientException;
using zandrel::test::HttpClientTest;

namespace {

using zandrel::test::ShowExposed;

// --- the GUI while a request runs ------------------------------------------------------------

TEST_F(HttpClientTest, InputDuringARequestIsDiscardedWhileTimersAndPaintingGoOn) {
    server.Script("GET", "/myip", {{200, "10.0.0.7", {}, 600}});
    QWidget window;
    auto* field = new QLineEdit(&window);
    ASSERT_TRUE(ShowExposed(window));
    field->setFocus();

    bool timerRan = false;
    bool closeAccepted = true;
    bool secondRequestRefused = false;
    QTimer::singleShot(100, [&] {
        timerRan = true;
        QTest::keyClicks(field, QStringLiteral("abc"));
        QTest::mouseClick(field, Qt::LeftButton);
        QCloseEvent close;
        QApplication::sendEvent(&window, &close);
        closeAccepted = close.isAccepted();
        try {
            client.Get(server.Url("/myip"));
        } catch (const ENetHTTPClientException&) {
            secondRequestRefused = true;
        }
    });
    EXPECT_EQ(client.Get(server.Url("/myip"))->ContentAsString(), QStringLiteral("10.0.0.7"));
    QApplication::processEvents();  // nothing held back comes out now

    EXPECT_TRUE(timerRan);
    EXPECT_FALSE(closeAccepted);
    EXPECT_TRUE(secondRequestRefused);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(server.Requests().size(), 1u);

    // Once the request is over, input arrives again.
    QTest::keyClicks(field, QStringLiteral("ok"));
    EXPECT_EQ(field->text(), QStringLiteral("ok"));
}

}  // namespace
