#include <QApplication>

#include "ui/fMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The window is shown only once it has read its settings and asked for the current
    // address.
    TMain window;
    Main = &window;
    window.show();
    return app.exec();
}
