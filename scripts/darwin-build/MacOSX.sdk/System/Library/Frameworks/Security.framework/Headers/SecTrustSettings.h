/* Stand-in for Security/SecTrustSettings.h, from Apple's documentation of
 * SecTrustSettingsCopyCertificates, SecTrustSettingsCopyTrustSettings, SecTrustSettingsDomain,
 * SecTrustSettingsResult, SecTrustSettingsKeyUsage and the keys of a usage-constraints
 * dictionary (kSecTrustSettingsPolicy, …Application, …PolicyString, …KeyUsage, …Result). */
#ifndef _SECURITY_SECTRUSTSETTINGS_H_
#define _SECURITY_SECTRUSTSETTINGS_H_
#include <CoreFoundation/CoreFoundation.h>
#include <Security/SecBase.h>
#include <Security/SecCertificate.h>
#include <Security/SecPolicy.h>
#ifdef __cplusplus
extern "C" {
#endif
#define kSecTrustSettingsPolicy CFSTR("kSecTrustSettingsPolicy")
#define kSecTrustSettingsApplication CFSTR("kSecTrustSettingsApplication")
#define kSecTrustSettingsPolicyString CFSTR("kSecTrustSettingsPolicyString")
#define kSecTrustSettingsKeyUsage CFSTR("kSecTrustSettingsKeyUsage")
#define kSecTrustSettingsAllowedError CFSTR("kSecTrustSettingsAllowedError")
#define kSecTrustSettingsResult CFSTR("kSecTrustSettingsResult")
typedef uint32_t SecTrustSettingsKeyUsage;
enum {
    kSecTrustSettingsKeyUseSignature = 0x00000001,
    kSecTrustSettingsKeyUseEnDecryptData = 0x00000002,
    kSecTrustSettingsKeyUseEnDecryptKey = 0x00000004,
    kSecTrustSettingsKeyUseSignCert = 0x00000008,
    kSecTrustSettingsKeyUseSignRevocation = 0x00000010,
    kSecTrustSettingsKeyUseKeyExchange = 0x00000020,
    kSecTrustSettingsKeyUseAny = 0xffffffff
};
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
#ifdef __cplusplus
}
#endif
#endif
