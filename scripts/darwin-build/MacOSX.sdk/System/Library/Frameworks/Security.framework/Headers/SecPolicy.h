/* Stand-in for Security/SecPolicy.h, from Apple's documentation of SecPolicyGetTypeID,
 * SecPolicyCopyProperties, kSecPolicyOid and kSecPolicyAppleSSL. */
#ifndef _SECURITY_SECPOLICY_H_
#define _SECURITY_SECPOLICY_H_
#include <CoreFoundation/CoreFoundation.h>
#include <Security/SecBase.h>
#ifdef __cplusplus
extern "C" {
#endif
extern const CFStringRef kSecPolicyAppleSSL;
extern const CFStringRef kSecPolicyOid;
CFTypeID SecPolicyGetTypeID(void);
CFDictionaryRef SecPolicyCopyProperties(SecPolicyRef policyRef);
#ifdef __cplusplus
}
#endif
#endif
