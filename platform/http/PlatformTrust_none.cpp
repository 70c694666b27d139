// Systems other than macOS keep their trust in CA files (a hashed directory, a bundle), which
// libcurl is pointed at (HttpCaStore.cpp); there are no trust settings to read here.
#include "platform/http/PlatformTrust.h"

namespace zandrel::http {

bool PlatformKeepsTrust() { return false; }

std::optional<PlatformCertificates> ReadPlatformCertificates() { return std::nullopt; }

}  // namespace zandrel::http
