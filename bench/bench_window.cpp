// Start to window visible, and resident memory once idle, for the real window.
//   bench_window <service url> <ca file>            exits as soon as the window is exposed
//   bench_window <service url> <ca file> --idle-rss  waits until idle, prints VmRSS in kB
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "bench/WindowMeasure.h"
#include "ui/fMain.h"

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_window <service url> <ca file> [--idle-rss]\n");
        return 2;
    }
    const bool idleRss = argc > 3 && std::strcmp(argv[3], "--idle-rss") == 0;
    QTemporaryDir home;  // no settings of the person running the benchmark are touched
    qputenv("HOME", home.path().toUtf8());

    QApplication app(argc, argv);
    TMain window(
        MainWindowOptions{QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), 60000});
    return ShowAndMeasure(window, idleRss);
}
