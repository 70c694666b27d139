#include <gtest/gtest.h>
#include "ui/fMain.h"
TEST(MainWindow, Builds) { TMain w(TMain::Options{QStringLiteral("https://127.0.0.1:1"), {}, 2000}); EXPECT_FALSE(w.bGo->isEnabled()); }
