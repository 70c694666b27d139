/* The Security framework that test_PlatformTrust_darwin builds
 * platform/http/PlatformTrust_darwin.cpp against on any system: the declarations that file
 * uses, as Apple's documentation gives them, implemented by FakeKeychain.cpp over a keychain
 * of the test's making. */
#ifndef ZANDREL_TEST_FAKE_SECURITY_H
#define ZANDREL_TEST_FAKE_SECURITY_H
#include <CoreFoundation/CoreFoundation.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct __SecCertificate *SecCertificateRef;
typedef struct __SecPolicy *SecPolicyRef;
enum {
    errSecSuccess = 0,
    errSecParam = -50,
    errSecNoTrustSettings = -25263,
    errSecItemNotFound = -25300
};

#define kSecTrustSettingsPolicy CFSTR("kSecTrustSettingsPolicy")
#define kSecTrustSettingsApplication CFSTR("kSecTrustSettingsApplication")
#define kSecTrustSettingsPolicyString CFSTR("kSecTrustSettingsPolicyString")
#define kSecTrustSettingsKeyUsage CFSTR("kSecTrustSettingsKeyUsage")
#define kSecTrustSettingsAllowedError CFSTR("kSecTrustSettingsAllowedError")
#define kSecTrustSettingsResult CFSTR("kSecTrustSettingsResult")
typedef uint32_t SecTrustSettingsResult;
enum {
    kSecTrustSettingsResultInvalid = 0,
    kSecTrustSettingsResultTrustRoot,
    kSecTrustSettingsResultTrustAsRoot,
    kSecTrustSettingsResultDeny,
    kSecTrustSettingsResultUnspecified
};
typedef uint32_t SecTrustSettingsDomain;
enum {
    kSecTrustSettingsDomainUser = 0,
    kSecTrustSettingsDomainAdmin,
    kSecTrustSettingsDomainSystem
};
OSStatus SecTrustSettingsCopyTrustSettings(SecCertificateRef certRef,
                                           SecTrustSettingsDomain domain,
                                           CFArrayRef *trustSettings);
OSStatus SecTrustSettingsCopyCertificates(SecTrustSettingsDomain domain, CFArrayRef *certArray);

CFTypeID SecCertificateGetTypeID(void);
CFDataRef SecCertificateCopyData(SecCertificateRef certificate);

extern const CFStringRef kSecPolicyAppleSSL;
extern const CFStringRef kSecPolicyOid;
CFTypeID SecPolicyGetTypeID(void);
CFDictionaryRef SecPolicyCopyProperties(SecPolicyRef policyRef);

extern const CFStringRef kSecClass;
extern const CFStringRef kSecClassCertificate;
extern const CFStringRef kSecMatchLimit;
extern const CFStringRef kSecMatchLimitAll;
extern const CFStringRef kSecReturnRef;
OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef *result);
#ifdef __cplusplus
}
#endif
#endif
