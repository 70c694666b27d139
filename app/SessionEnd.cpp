#include "app/SessionEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScopeGuard>
#include <utility>

#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

namespace zandrel {

SessionEnd::SessionEnd(std::function<void()> save, std::function<void()> end)
    : save_(std::move(save)), end_(std::move(end)) {
    connect(&terminationSignals_, &TerminationSignals::Received, this, [this](int) { End(); });
#ifndef QT_NO_SESSIONMANAGER
    // Direct, as Qt asks: the manager waits for the answer, which is given when this returns.
    // Nothing here asks the manager for interaction, which would run a loop of Qt's own, and
    // nothing cancels: the save never holds a logout back.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(
            app, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) {
                if (save_) save_();
            },
            Qt::DirectConnection);
    }
#endif
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

SessionEnd::~SessionEnd() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool SessionEnd::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
        return QObject::eventFilter(watched, event);
    // Taken here, before the application would try to close its windows one by one: a dialog
    // refuses to close, and a window waiting for its service takes no close, and either would
    // make the quit fail.
    End();
    event->accept();
    return true;
}

void SessionEnd::End() {
    ended_ = true;
    // Hiding the last window may make Qt quit once more meanwhile.
    if (ending_) return;
    ending_ = true;
    const auto done = qScopeGuard([this] { ending_ = false; });
    end_();
}

}  // namespace zandrel
