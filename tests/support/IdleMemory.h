#pragma once

// Helpers for the tests of memory handed back once idle: heap that the allocator holds though
// nothing uses it, the process's anonymous resident memory, and idling in an event loop.

#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace zandrel::test {

// Whether a trim of glibc's heap can be seen here: not under a sanitizer, whose allocator is
// its own.
constexpr bool kHeapTrimObservable =
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

// RssAnon of this process in kB, as Linux's /proc tells it; -1 elsewhere (read only where
// kHeapTrimObservable).
inline long AnonymousResidentKilobytes() {
#if defined(__linux__)
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    }
#endif
    return -1;
}

// About `kilobytes` of heap in 1 kB blocks, written so that their pages are resident, then
// freed, except one block in every 256 kept until the end: the freed runs lie between blocks
// in use, so the allocator cannot give them back by shrinking the heap's end, only by a trim.
class FreedHeap {
public:
    explicit FreedHeap(int kilobytes) {
        std::vector<void*> blocks;
        for (int i = 0; i < kilobytes; ++i) {
            void* block = std::malloc(1000);
            std::memset(block, 0x5a, 1000);
            blocks.push_back(block);
        }
        for (int i = 0; i < kilobytes; ++i) {
            if (i % 256 == 255 || i == kilobytes - 1) {
                kept_.push_back(blocks[i]);
            } else {
                std::free(blocks[i]);
            }
        }
    }
    ~FreedHeap() {
        for (void* block : kept_) std::free(block);
    }
    FreedHeap(const FreedHeap&) = delete;
    FreedHeap& operator=(const FreedHeap&) = delete;

private:
    std::vector<void*> kept_;
};

// Runs an event loop that waits between events, as the program's does, for `ms`.
inline void IdleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The same until `done()` holds (looked at every 20 ms) or 10 s have passed; returns done().
template <class Condition>
bool IdleUntil(Condition done) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    tick.start(20);
    if (!done()) loop.exec();
    return done();
}

}  // namespace zandrel::test
