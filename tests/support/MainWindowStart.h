#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/UnreachableService.h"
#include "tests/support/WindowShow.h"
#include "ui/fMain.h"

namespace zandrel::test {

// A window whose service is unreachable: its start-up lookup fails at once.
inline MainWindowOptions UnreachableOptions(int timeoutMs = 2000) {
    return MainWindowOptions{UnreachableServiceUrl(), {}, timeoutMs};
}

// A window against `options`, shown and active, ready for the user's keys.
inline std::unique_ptr<TMain> StartActiveWindow(const MainWindowOptions& options) {
    auto window = std::make_unique<TMain>(options);
    EXPECT_TRUE(ShowActive(*window));
    return window;
}

}  // namespace zandrel::test
