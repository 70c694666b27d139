#pragma once

#include <QPainterPath>
#include <QSizeF>
#include <QString>

namespace zandrel::ui {

// The shape that path data ("M x y L x y ... Z", commas or blanks between the numbers)
// describes: move-to, line-to and close only, in the data's own coordinates.
QPainterPath ParsePathData(const QString& data);

// `path` stretched into a box of `size`, across and down independently, so that an outline
// `outline` wide centred on it just touches the box's edges. Empty when the path has no area
// to stretch.
QPainterPath FitPath(const QPainterPath& path, const QSizeF& size, qreal outline);

}  // namespace zandrel::ui
