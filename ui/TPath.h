#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

// A vector path shape: a path of move-to, line-to and close points, stretched to the
// widget's box, filled, then outlined in black, 1 unit wide. Being vector data, it is drawn
// afresh at the device's resolution and stays sharp at any pixel ratio.
class TPath : public QWidget {
    Q_OBJECT
    // The path as "M x y L x y ... Z" (commas or blanks between numbers).
    Q_PROPERTY(QString data READ data WRITE setData)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
public:
    explicit TPath(QWidget* parent = nullptr);

    QString data() const { return data_; }
    void setData(const QString& data);
    QColor fillColor() const { return fill_; }
    void setFillColor(const QColor& color);

    // Width of the black outline, in logical units.
    static constexpr qreal kStrokeThickness = 1.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Refit();

    QString data_;
    QPainterPath path_;
    QPainterPath fitted_;  // path_ fitted into the widget's box, in widget coordinates
    QColor fill_ = Qt::white;
};
