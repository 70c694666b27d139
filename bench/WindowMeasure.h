#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Resident set size of this process in kB, from /proc/self/status. With ZANDREL_BENCH_SMAPS
// set to a file name, /proc/self/smaps is copied there at the same moment, to see which
// mappings the memory is in.
inline long ResidentKilobytes() {
    if (const char* copy = std::getenv("ZANDREL_BENCH_SMAPS")) {
        std::ifstream smaps("/proc/self/smaps");
        std::ofstream(copy) << smaps.rdbuf();
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The end both window benchmarks share, so that the two sides are measured alike: show the
// window and return as soon as it is exposed; with `idleRss`, first let it idle for a second
// and print its resident memory in kB.
inline int ShowAndMeasure(QWidget& window, bool idleRss) {
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    if (!idleRss) return 0;

    // Idle the way the program idles: in an event loop that waits for the next event. (A loop
    // that only polls never waits, and what the program does once it waits would not show.)
    QEventLoop idle;
    QTimer::singleShot(1000, &idle, &QEventLoop::quit);
    idle.exec();
    std::printf("%ld\n", ResidentKilobytes());
    return 0;
}
