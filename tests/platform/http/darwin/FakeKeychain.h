// The keychains that test_PlatformTrust_darwin hands platform/http/PlatformTrust_darwin.cpp:
// trust settings per domain and the certificates a keychain search finds, made of the fake
// CoreFoundation's objects. Every call of the Security framework is counted, and every object
// is counted alive until its last reference is released, so a test sees both what a read
// costs in calls and that it gives back every object it was handed.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <QByteArray>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zandrel::test::fake {

// New objects, each with one reference the caller owns (the keychain takes it over).
CFTypeRef String(const char* text);
CFTypeRef Number(std::int64_t value);
CFTypeRef Dictionary(const std::vector<std::pair<CFTypeRef, CFTypeRef>>& entries);
CFTypeRef Array(const std::vector<CFTypeRef>& items);
CFTypeRef Certificate(const QByteArray& der);
CFTypeRef Policy(bool ssl);  // the SSL policy, or another one

struct Keychain {
    struct Listed {
        CFTypeRef item;  // a certificate, or whatever the domain lists
        OSStatus settingsStatus = errSecSuccess;
        CFTypeRef settings = nullptr;  // what SecTrustSettingsCopyTrustSettings gives
    };
    struct Domain {
        OSStatus status = errSecSuccess;  // of SecTrustSettingsCopyCertificates
        std::vector<Listed> listed;
    };
    Domain domains[3];                      // user, admin, system
    OSStatus searchStatus = errSecSuccess;  // of SecItemCopyMatching
    std::vector<CFTypeRef> found;           // what a search for certificates finds
};

// The keychains from now on; the objects in `keychain` are taken over. Counts start afresh.
void Use(Keychain keychain);
// Gives back the keychains' objects, and every other object made since the last Forget, and
// says how many of them were still alive: kept by the code under test, which should keep none.
int Forget();

// Calls made, by function name ("SecTrustSettingsCopyTrustSettings", …).
const std::map<std::string, int>& Calls();
// Releases of an object that had no reference left, objects of the wrong kind passed in, and
// queries other than the documented search for certificates.
int Misuses();

}  // namespace zandrel::test::fake
