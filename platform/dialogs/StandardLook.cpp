#include "platform/dialogs/StandardLook.h"

#include <QColor>

namespace zandrel {
namespace {

struct RoleColour {
    QPalette::ColorRole role;
    QColor colour;
};

// Sets each role in every group, so that each one counts as the palette's own and none is
// taken over from the application's palette or from a theme's palette for a control class.
QPalette FullPalette(std::initializer_list<RoleColour> colours) {
    // Derived from the light look's button and window colours alone, never from the
    // application's palette, for any role a later Qt adds.
    QPalette palette(QColor(255, 255, 255), QColor(0xED, 0xED, 0xED));
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            if (r == QPalette::NoRole) continue;
            palette.setBrush(group, r, palette.brush(group, r));
        }
        for (const RoleColour& c : colours) palette.setColor(group, c.role, c.colour);
    }
    return palette;
}

}  // namespace

QPalette StandardPalette() {
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    return FullPalette({
        {QPalette::Window, QColor(0xED, 0xED, 0xED)},
        {QPalette::WindowText, black},
        {QPalette::Base, white},
        {QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5)},
        {QPalette::Text, black},
        {QPalette::PlaceholderText, QColor(0x6E, 0x6E, 0x6E)},
        {QPalette::Button, white},
        {QPalette::ButtonText, black},
        {QPalette::BrightText, white},
        // The bevels and edges the style draws around fields and buttons: greys of the light
        // look, darkest for the shadow.
        {QPalette::Light, white},
        {QPalette::Midlight, QColor(0xF4, 0xF4, 0xF4)},
        {QPalette::Mid, QColor(0xB8, 0xB8, 0xB8)},
        {QPalette::Dark, QColor(0xA0, 0xA0, 0xA0)},
        {QPalette::Shadow, QColor(0x69, 0x69, 0x69)},
        // Selected text: blue at half opacity over the white field, text staying black.
        {QPalette::Highlight, QColor(0x3D, 0x6F, 0xF7, 0x7F)},
        {QPalette::HighlightedText, black},
        {QPalette::Link, QColor(0x00, 0x4E, 0xC2)},
        {QPalette::LinkVisited, QColor(0x6A, 0x1B, 0x9A)},
        {QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xDC)},
        {QPalette::ToolTipText, black},
    });
}

QPalette StandardHintPalette() {
    QPalette palette = StandardPalette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, QColor(0xFF, 0xFF, 0xDC));
        palette.setColor(group, QPalette::WindowText, QColor(0, 0, 0));
    }
    return palette;
}

}  // namespace zandrel
