#include "app/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

namespace zandrel {

std::unique_ptr<QMenuBar> MakeMenuBar() {
    auto bar = std::make_unique<QMenuBar>(nullptr);
    QMenu* windowMenu = bar->addMenu(QStringLiteral("Fenster"));
    // Qt would otherwise judge each item by its text, and move one that reads like About,
    // Preferences or Quit into the application menu.
    windowMenu->menuAction()->setMenuRole(QAction::NoRole);

    QAction* minimise = windowMenu->addAction(QStringLiteral("Im Dock ablegen"));
    minimise->setMenuRole(QAction::NoRole);
    // Qt reads Ctrl as the Command key on macOS.
    minimise->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    QObject::connect(minimise, &QAction::triggered, [] {
        // A sheet or dialog goes with the window it belongs to.
        QWidget* window = QApplication::activeWindow();
        while (window && window->parentWidget()) window = window->parentWidget()->window();
        if (window) window->showMinimized();
    });
    return bar;
}

}  // namespace zandrel
