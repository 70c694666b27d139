// The plain minimum to compare with: a Qt Widgets window and, before it is shown, one
// libcurl GET to the same service.
//   bench_minimal_window <url> <ca file>             GET, then exits once the window is exposed
//   bench_minimal_window <url> <ca file> --idle-rss  no GET; waits until idle, prints VmRSS in kB
//   bench_minimal_window <url> <ca file> --idle-rss-after-get
//                                                    the same after the GET (TLS set up, CAs read)
#include <curl/curl.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "bench/WindowMeasure.h"

namespace {

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void GetOnce(const char* url, const char* caFile) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_minimal_window <url> <ca file> [--idle-rss]\n");
        return 2;
    }
    const bool getThenIdle = argc > 3 && std::strcmp(argv[3], "--idle-rss-after-get") == 0;
    const bool idleRss = getThenIdle || (argc > 3 && std::strcmp(argv[3], "--idle-rss") == 0);
    QApplication app(argc, argv);
    QWidget window;
    window.resize(277, 173);
    if (!idleRss || getThenIdle) GetOnce(argv[1], argv[2]);
    return ShowAndMeasure(window, idleRss);
}
