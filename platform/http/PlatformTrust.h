#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace zandrel::http {

// Where a certificate's trust settings were made, in the order they take precedence: the
// user's own, then the administrator's (device management installs there), then the system's.
enum class TrustDomain { User, Admin, System };

// What one usage constraint of a certificate's trust settings says, as plain values.
struct TrustConstraint {
    enum class Policy { Any, Ssl, Other };  // the verification policy it is for; Any when none
    enum class Result { TrustRoot, TrustAsRoot, Deny, Unspecified, Invalid };

    Policy policy = Policy::Any;
    bool forApplication = false;              // restricted to one application
    QString policyString{};                   // for SSL, the one host name it is for
    std::optional<std::uint32_t> keyUsage{};  // the key uses it is for; absent: any
    Result result = Result::TrustRoot;        // absent from the settings: a trusted root
};

// One certificate with trust settings in one domain. No constraints at all means "always
// trusted as a root".
struct PlatformCertificate {
    QByteArray der;
    TrustDomain domain = TrustDomain::System;
    std::vector<TrustConstraint> constraints{};
};

// What the system keeps of its trust: every certificate with trust settings, in every domain;
// and every certificate its keychains hold, as DER, with settings or without (an intermediate
// CA that device management installs has none).
struct PlatformCertificates {
    std::vector<PlatformCertificate> withSettings;
    std::vector<QByteArray> inKeychains{};
};

// What the settings come to for verifying a server: the certificates to trust as roots, those
// no chain may pass through, and those that may complete a chain the service sends incomplete,
// as links and never as roots.
struct PlatformTrust {
    std::vector<QByteArray> anchors;
    std::vector<QByteArray> denied;
    std::vector<QByteArray> intermediates{};
};

// Whether the system keeps its trust in settings of its own, to be read with
// ReadPlatformCertificates (macOS's keychains), rather than in CA files that libcurl reads
// itself (PlatformTrust_darwin.cpp, PlatformTrust_none.cpp).
bool PlatformKeepsTrust();

// What the system keeps; nullopt where it keeps its trust in CA files. Makes the system's
// calls, which may take a while: PlatformTrustRead.h runs it once per run, on a thread of its
// own.
std::optional<PlatformCertificates> ReadPlatformCertificates();

// Decides, for verifying a TLS server, what each certificate's settings come to. In one domain
// the first constraint that applies to a server's verification decides: one for SSL or for any
// policy, for any application, host and key use. A constraint that is narrower than that
// (another application, one host, some key uses) cannot be told to apply or not to a store
// that serves every connection, so it counts when it denies and not when it trusts. A domain
// whose constraints decide nothing (none applies, or "unspecified") leaves the certificate to
// the next domain: user, then admin, then system. A deny in any domain wins over a trust in
// another, whichever takes precedence, so that no setting can bring back a certificate that
// the administrator or the user has refused.
PlatformTrust ChooseTrust(const std::vector<PlatformCertificate>& certificates);

// The same, and of the keychains' certificates, those neither denied nor trusted as roots
// become intermediates (PlatformTrustStore keeps the CA certificates among them).
PlatformTrust ChooseTrust(const PlatformCertificates& certificates);

}  // namespace zandrel::http
