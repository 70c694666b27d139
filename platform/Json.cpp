#include "platform/Json.h"

namespace zandrel::json {

const Value* Value::Find(QStringView) const { return nullptr; }
std::optional<Value> Parse(QStringView) { return std::nullopt; }
QString GetValueText(const Value*, QStringView, const QString& fallback) { return fallback; }
QByteArray WriteStringObject(const std::vector<std::pair<QString, QString>>&) { return {}; }

}  // namespace zandrel::json
