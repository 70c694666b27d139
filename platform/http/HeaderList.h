#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <initializer_list>

namespace zandrel::http {

// The header fields of a reply, in the order received, as every reader of replies keeps them
// (the service's through libcurl, a proxy's to CONNECT), and the one lookup of them by name.
// The head they come from is bounded as it arrives, by the bounds in HttpWire.h.
class HeaderList {
public:
    using Field = QPair<QByteArray, QByteArray>;  // name and value, without surrounding blanks

    HeaderList() = default;
    HeaderList(std::initializer_list<Field> fields) : fields_(fields) {}

    // Keeps `line` when it is a header line (as SplitHeaderLine reads one); a line without a
    // name is none.
    void AppendLine(QByteArrayView line);
    void clear() { fields_.clear(); }

    // The values of every field of that name (compared without regard to case), in order.
    QList<QByteArray> Values(QByteArrayView name) const;
    // The first of them, or empty, where one field decides (a reply's Content-Type, the framing
    // of a proxy's refusal).
    QByteArray First(QByteArrayView name) const;
    // All of them as one value, joined by ", " as HTTP reads several fields of one name as one
    // list (challenges, a Location); empty when there is none.
    QByteArray Joined(QByteArrayView name) const;

    qsizetype size() const { return fields_.size(); }
    bool isEmpty() const { return fields_.isEmpty(); }
    const Field& operator[](qsizetype i) const { return fields_[i]; }
    QList<Field>::const_iterator begin() const { return fields_.begin(); }
    QList<Field>::const_iterator end() const { return fields_.end(); }
    bool operator==(const HeaderList&) const = default;

private:
    QList<Field> fields_;
};

}  // namespace zandrel::http
