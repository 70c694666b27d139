#include "platform/Json.h"

namespace zandrel::json {

QByteArray WriteStringObject(const std::vector<std::pair<QString, QString>>&) { return {}; }

}  // namespace zandrel::json
