#include "platform/Json.h"

namespace zandrel::json {

const Value* Value::Find(QStringView) const { return nullptr; }
std::optional<Value> Parse(QStringView) { return std::nullopt; }
QString GetValueText(const Value*, QStringView, const QString& fallback) { return fallback; }

}  // namespace zandrel::json
