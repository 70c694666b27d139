// macOS's application menu in the system's German.
#pragma once

#include <QTranslator>

namespace zandrel {

// Qt's macOS platform plug-in builds the application menu itself ("Services", "Hide <name>",
// "Hide Others", "Show All", "Quit <name>", and "About <name>" and "Preferences..." for actions
// with those roles) and titles its items through the application's translators, in the
// context "MAC_APPLICATION_MENU", with "%1" standing for the application's name. This
// translator answers those five titles with the system's German ones and leaves every other
// text to the next translator, or to the text itself.
class ApplicationMenuTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    // It holds its texts itself, without a file to load.
    bool isEmpty() const override { return false; }
};

}  // namespace zandrel
