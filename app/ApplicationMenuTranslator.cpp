#include "app/ApplicationMenuTranslator.h"

#include <array>
#include <cstring>

namespace zandrel {
namespace {

struct MenuText {
    const char* source;  // Qt's own English title
    const char* german;  // UTF-8
};

constexpr const char* kContext = "MAC_APPLICATION_MENU";

constexpr std::array<MenuText, 5> kMenuTexts{{
    {"Services", "Dienste"},
    {"Hide %1", "%1 verbergen"},
    {"Hide Others", "Andere verbergen"},
    {"Show All", "Alle anzeigen"},
    {"Quit %1", "%1 beenden"},
}};

}  // namespace

QString ApplicationMenuTranslator::translate(const char* context, const char* sourceText,
                                             const char* /*disambiguation*/, int /*n*/) const {
    if (!context || !sourceText || std::strcmp(context, kContext) != 0) return {};
    for (const MenuText& text : kMenuTexts) {
        if (std::strcmp(sourceText, text.source) == 0) return QString::fromUtf8(text.german);
    }
    return {};
}

}  // namespace zandrel
