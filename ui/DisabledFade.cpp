#include "ui/DisabledFade.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPalette>
#include <QWidget>

namespace zandrel::ui {
namespace {

constexpr char kEffectName[] = "disabledFade";

}  // namespace

DisabledFade::DisabledFade(QWidget* control) : QObject(control), control_(control) {
    // The fade alone marks the disabled state: without this the style would also grey the
    // caption, and the control would end up twice as faint.
    QPalette palette = control->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        palette.setBrush(QPalette::Disabled, r, palette.brush(QPalette::Active, r));
    }
    control->setPalette(palette);
    control->installEventFilter(this);
    Apply();
}

bool DisabledFade::eventFilter(QObject* watched, QEvent* event) {
    if (watched == control_ && event->type() == QEvent::EnabledChange) Apply();
    return QObject::eventFilter(watched, event);
}

void DisabledFade::Apply() {
    if (!control_) return;
    auto* current = control_->graphicsEffect();
    const bool ours = current && current->objectName() == QLatin1String(kEffectName);
    if (!control_->isEnabled()) {
        if (current) return;  // already faded, or someone else's effect, never replaced
        auto* effect = new QGraphicsOpacityEffect(control_);
        effect->setObjectName(QLatin1String(kEffectName));
        effect->setOpacity(kOpacity);
        control_->setGraphicsEffect(effect);  // the control takes ownership
    } else if (ours) {
        control_->setGraphicsEffect(nullptr);  // deletes the effect
    }
}

}  // namespace zandrel::ui
