// What tests may change in the platform's trust: what is read, in place of the system's own
// reading. Nothing of the program includes this but PlatformTrustRead.cpp; tests give the
// client chosen roots, intermediates and denials on any system, as if it kept its trust in
// settings, and count or hold up the reading.
#pragma once

#include <functional>
#include <optional>

#include "platform/http/PlatformTrust.h"

namespace zandrel::http {

// Run on the reading thread in place of ReadPlatformCertificates; nullopt: the system keeps its
// trust in CA files.
using PlatformTrustSource = std::function<std::optional<PlatformCertificates>()>;

// From now on the platform's trust is what `source` gives, read once when a client first needs
// it; an empty source restores the system's own reading. A read under way is waited for first
// and what it read forgotten, so clients made afterwards read afresh; a client that has its
// trust already keeps it.
void ReadPlatformTrustFrom(PlatformTrustSource source);

}  // namespace zandrel::http
