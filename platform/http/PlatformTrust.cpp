#include "platform/http/PlatformTrust.h"

#include <algorithm>
#include <map>

namespace zandrel::http {
namespace {

enum class Verdict { None, Trusted, Denied };

using Result = TrustConstraint::Result;

constexpr std::uint32_t kAnyKeyUse = 0xffffffffu;

// What one domain's constraints say of a certificate for verifying a TLS server.
Verdict VerdictOf(const std::vector<TrustConstraint>& constraints) {
    if (constraints.empty()) return Verdict::Trusted;
    for (const TrustConstraint& c : constraints) {
        if (c.policy == TrustConstraint::Policy::Other) continue;
        const bool narrower = c.forApplication || !c.policyString.isEmpty() ||
                              (c.keyUsage && *c.keyUsage != kAnyKeyUse);
        switch (c.result) {
            case Result::Deny:
                return Verdict::Denied;
            case Result::TrustRoot:
            case Result::TrustAsRoot:
                if (narrower) continue;
                return Verdict::Trusted;
            case Result::Unspecified:
                if (narrower) continue;
                return Verdict::None;
            case Result::Invalid:
                continue;
        }
    }
    return Verdict::None;
}

}  // namespace

PlatformTrust ChooseTrust(const std::vector<PlatformCertificate>& certificates) {
    // Per certificate, the verdict of each domain that has settings for it.
    struct Verdicts {
        Verdict byDomain[3] = {Verdict::None, Verdict::None, Verdict::None};
    };
    std::map<QByteArray, Verdicts> seen;
    std::vector<QByteArray> order;  // as first seen, so the store's order is the system's
    for (const PlatformCertificate& certificate : certificates) {
        if (certificate.der.isEmpty()) continue;
        auto [it, added] = seen.try_emplace(certificate.der);
        if (added) order.push_back(certificate.der);
        Verdict& verdict = it->second.byDomain[static_cast<int>(certificate.domain)];
        const Verdict now = VerdictOf(certificate.constraints);
        // The same certificate twice in one domain: a deny still wins.
        if (verdict != Verdict::Denied && now != Verdict::None) verdict = now;
    }
    PlatformTrust trust;
    for (const QByteArray& der : order) {
        const Verdicts& verdicts = seen[der];
        const auto* end = std::end(verdicts.byDomain);
        if (std::find(std::begin(verdicts.byDomain), end, Verdict::Denied) != end) {
            trust.denied.push_back(der);
        } else if (std::find(std::begin(verdicts.byDomain), end, Verdict::Trusted) != end) {
            trust.anchors.push_back(der);
        }
    }
    return trust;
}

PlatformTrust ChooseTrust(const PlatformCertificates& certificates) {
    PlatformTrust trust = ChooseTrust(certificates.withSettings);
    const auto holds = [](const std::vector<QByteArray>& list, const QByteArray& der) {
        return std::find(list.begin(), list.end(), der) != list.end();
    };
    for (const QByteArray& der : certificates.inKeychains) {
        if (der.isEmpty() || holds(trust.denied, der) || holds(trust.anchors, der) ||
            holds(trust.intermediates, der)) {
            continue;
        }
        trust.intermediates.push_back(der);
    }
    return trust;
}

}  // namespace zandrel::http
