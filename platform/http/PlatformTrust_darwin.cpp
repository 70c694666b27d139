// macOS's certificate trust settings, read into plain values: every certificate that has trust
// settings in the user's, the administrator's and the system's domain, as DER, with its usage
// constraints; and every certificate of the keychains in the user's search list (the login
// keychain and the System keychain, where device management installs its certificates), with
// settings or without, as DER. What they come to is decided in PlatformTrust.cpp; this runs
// once per run, off the GUI thread (PlatformTrustRead.cpp). Written from Apple's documentation
// of SecTrustSettingsCopyCertificates, SecTrustSettingsCopyTrustSettings (and its
// usage-constraints keys), SecTrustSettingsResult, SecCertificateCopyData,
// SecPolicyCopyProperties with kSecPolicyOid and kSecPolicyAppleSSL, SecItemCopyMatching with
// kSecClass, kSecClassCertificate, kSecMatchLimit, kSecMatchLimitAll and kSecReturnRef, of
// TN3137 (which keychains a search covers), and of CoreFoundation's CFArray, CFDictionary
// (CFDictionaryCreate with kCFTypeDictionaryKeyCallBacks and kCFTypeDictionaryValueCallBacks),
// CFNumber, CFBoolean, CFString and CFData; compiled by scripts/check-darwin-build, run by no
// machine of ours.
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include "platform/http/PlatformTrust.h"

namespace zandrel::http {
namespace {

// Releases a Core Foundation object it was given by a "Copy" call.
struct Owned {
    CFTypeRef object = nullptr;
    explicit Owned(CFTypeRef o) : object(o) {}
    ~Owned() {
        if (object) CFRelease(object);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

bool Is(CFTypeRef value, CFTypeID type) { return value && CFGetTypeID(value) == type; }

QString Text(CFStringRef string) {
    const CFIndex length = CFStringGetLength(string);
    QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
    CFStringGetCharacters(string, CFRangeMake(0, length), reinterpret_cast<UniChar*>(text.data()));
    return text;
}

std::optional<std::uint32_t> Number(CFDictionaryRef dictionary, CFStringRef key) {
    const CFTypeRef value = CFDictionaryGetValue(dictionary, key);
    std::int64_t number = 0;
    if (!Is(value, CFNumberGetTypeID()) ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

QByteArray DerOf(SecCertificateRef certificate) {
    const Owned der(SecCertificateCopyData(certificate));
    if (!Is(der.object, CFDataGetTypeID())) return {};
    const auto data = static_cast<CFDataRef>(der.object);
    return QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                      static_cast<qsizetype>(CFDataGetLength(data)));
}

TrustConstraint::Policy PolicyOf(CFTypeRef value) {
    if (!value) return TrustConstraint::Policy::Any;
    if (!Is(value, SecPolicyGetTypeID())) return TrustConstraint::Policy::Other;
    const Owned properties(
        SecPolicyCopyProperties(static_cast<SecPolicyRef>(const_cast<void*>(value))));
    if (!Is(properties.object, CFDictionaryGetTypeID())) return TrustConstraint::Policy::Other;
    const CFTypeRef oid =
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(properties.object), kSecPolicyOid);
    return oid && CFEqual(oid, kSecPolicyAppleSSL) ? TrustConstraint::Policy::Ssl
                                                   : TrustConstraint::Policy::Other;
}

TrustConstraint::Result ResultOf(std::optional<std::uint32_t> value) {
    if (!value) return TrustConstraint::Result::TrustRoot;  // the documented default
    switch (*value) {
        case kSecTrustSettingsResultTrustRoot:
            return TrustConstraint::Result::TrustRoot;
        case kSecTrustSettingsResultTrustAsRoot:
            return TrustConstraint::Result::TrustAsRoot;
        case kSecTrustSettingsResultDeny:
            return TrustConstraint::Result::Deny;
        case kSecTrustSettingsResultUnspecified:
            return TrustConstraint::Result::Unspecified;
        default:
            return TrustConstraint::Result::Invalid;
    }
}

TrustConstraint ConstraintOf(CFDictionaryRef dictionary) {
    TrustConstraint constraint;
    constraint.policy = PolicyOf(CFDictionaryGetValue(dictionary, kSecTrustSettingsPolicy));
    constraint.forApplication =
        CFDictionaryGetValue(dictionary, kSecTrustSettingsApplication) != nullptr;
    const CFTypeRef host = CFDictionaryGetValue(dictionary, kSecTrustSettingsPolicyString);
    if (Is(host, CFStringGetTypeID())) {
        constraint.policyString = Text(static_cast<CFStringRef>(host));
    } else if (host) {
        constraint.policyString = QStringLiteral("?");  // some restriction, not a name
    }
    constraint.keyUsage = Number(dictionary, kSecTrustSettingsKeyUsage);
    constraint.result = ResultOf(Number(dictionary, kSecTrustSettingsResult));
    return constraint;
}

void ReadDomain(SecTrustSettingsDomain domain, TrustDomain ours,
                std::vector<PlatformCertificate>& into) {
    CFArrayRef certificates = nullptr;
    if (SecTrustSettingsCopyCertificates(domain, &certificates) != errSecSuccess) return;
    const Owned certificatesOwned(certificates);
    for (CFIndex i = 0, count = CFArrayGetCount(certificates); i < count; ++i) {
        const CFTypeRef item = CFArrayGetValueAtIndex(certificates, i);
        if (!Is(item, SecCertificateGetTypeID())) continue;
        auto* certificate = static_cast<SecCertificateRef>(const_cast<void*>(item));
        CFArrayRef settings = nullptr;
        // A certificate listed without settings readable for it is left out, not trusted.
        if (SecTrustSettingsCopyTrustSettings(certificate, domain, &settings) != errSecSuccess ||
            !settings) {
            continue;
        }
        const Owned settingsOwned(settings);
        PlatformCertificate entry;
        entry.der = DerOf(certificate);
        if (entry.der.isEmpty()) continue;
        entry.domain = ours;
        bool readable = true;
        for (CFIndex j = 0, n = CFArrayGetCount(settings); j < n; ++j) {
            const CFTypeRef constraint = CFArrayGetValueAtIndex(settings, j);
            if (!Is(constraint, CFDictionaryGetTypeID())) {
                readable = false;
                break;
            }
            entry.constraints.push_back(ConstraintOf(static_cast<CFDictionaryRef>(constraint)));
        }
        // Settings that cannot be read count as a refusal of the certificate, never as the
        // empty list that would trust it.
        if (!readable) {
            entry.constraints = {TrustConstraint{.result = TrustConstraint::Result::Deny}};
        }
        into.push_back(std::move(entry));
    }
}

// The keychains' certificates, for the intermediates among them: trust settings list only what
// someone made a setting for, and an intermediate installed without one would stay unseen.
void ReadKeychains(std::vector<QByteArray>& into) {
    // Every match, not the first only, which is the default; as references, which for a
    // certificate is a SecCertificate.
    const void* keys[] = {kSecClass, kSecMatchLimit, kSecReturnRef};
    const void* values[] = {kSecClassCertificate, kSecMatchLimitAll, kCFBooleanTrue};
    const Owned query(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 3,
                                         &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks));
    if (!Is(query.object, CFDictionaryGetTypeID())) return;
    CFTypeRef found = nullptr;
    // errSecItemNotFound: the keychains hold no certificate.
    if (SecItemCopyMatching(static_cast<CFDictionaryRef>(query.object), &found) != errSecSuccess) {
        return;
    }
    const Owned foundOwned(found);
    if (!Is(found, CFArrayGetTypeID())) return;
    const auto items = static_cast<CFArrayRef>(found);
    for (CFIndex i = 0, count = CFArrayGetCount(items); i < count; ++i) {
        const CFTypeRef item = CFArrayGetValueAtIndex(items, i);
        if (!Is(item, SecCertificateGetTypeID())) continue;
        QByteArray der = DerOf(static_cast<SecCertificateRef>(const_cast<void*>(item)));
        if (!der.isEmpty()) into.push_back(std::move(der));
    }
}

}  // namespace

bool PlatformKeepsTrust() { return true; }

std::optional<PlatformCertificates> ReadPlatformCertificates() {
    PlatformCertificates certificates;
    ReadDomain(kSecTrustSettingsDomainUser, TrustDomain::User, certificates.withSettings);
    ReadDomain(kSecTrustSettingsDomainAdmin, TrustDomain::Admin, certificates.withSettings);
    ReadDomain(kSecTrustSettingsDomainSystem, TrustDomain::System, certificates.withSettings);
    ReadKeychains(certificates.inKeychains);
    return certificates;
}

}  // namespace zandrel::http
