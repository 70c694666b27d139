#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

// A vector path shape: a path of move-to, line-to and close points, stretched to the
// widget's box, filled, then outlined in black, 1 unit wide.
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

    // The path fitted into the widget's box, in widget coordinates.
    QPainterPath FittedPath() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString data_;
    QPainterPath path_;
    QColor fill_ = Qt::white;
};
