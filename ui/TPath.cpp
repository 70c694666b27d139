#include "ui/TPath.h"

#include <QPainter>

#include "ui/PathData.h"

TPath::TPath(QWidget* parent) : QWidget(parent) {
    // A picture, not a control: it never takes the focus and lets clicks through.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPath::setData(const QString& data) {
    data_ = data;
    path_ = zandrel::ui::ParsePathData(data);
    Refit();
}

void TPath::setFillColor(const QColor& color) {
    fill_ = color;
    update();
}

void TPath::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Refit();
}

void TPath::Refit() {
    fitted_ = zandrel::ui::FitPath(path_, size(), kStrokeThickness);
    update();
}

void TPath::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(fitted_, fill_);
    // Flat ends and mitred corners keep the tips of the shapes pointed.
    painter.strokePath(
        fitted_, QPen(Qt::black, kStrokeThickness, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}
