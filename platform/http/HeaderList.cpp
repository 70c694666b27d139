#include "platform/http/HeaderList.h"

#include "platform/http/HeaderLine.h"

namespace zandrel::http {

void HeaderList::AppendLine(QByteArrayView line) {
    if (auto field = SplitHeaderLine(line)) fields_.append(std::move(*field));
}

QList<QByteArray> HeaderList::Values(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const auto& [fieldName, value] : fields_) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0) values << value;
    }
    return values;
}

QByteArray HeaderList::First(QByteArrayView name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

QByteArray HeaderList::Joined(QByteArrayView name) const { return Values(name).join(", "); }

}  // namespace zandrel::http
