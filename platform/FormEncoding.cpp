#include "platform/FormEncoding.h"

namespace zandrel {

QByteArray EncodeFormLines(const QStringList&) { return {}; }

}  // namespace zandrel
