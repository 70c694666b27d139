#pragma once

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
