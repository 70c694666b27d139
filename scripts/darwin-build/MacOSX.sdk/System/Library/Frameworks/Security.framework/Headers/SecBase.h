/* Stand-in for Security/SecBase.h, from Apple's documentation of SecCertificateRef,
 * SecPolicyRef and the Security framework's result codes (errSecSuccess, errSecItemNotFound,
 * errSecNoTrustSettings). */
#ifndef _SECURITY_SECBASE_H_
#define _SECURITY_SECBASE_H_
#include <CoreFoundation/CoreFoundation.h>
typedef struct __SecCertificate *SecCertificateRef;
typedef struct __SecPolicy *SecPolicyRef;
enum {
    errSecSuccess = 0,
    errSecNoTrustSettings = -25263,
    errSecItemNotFound = -25300
};
#endif
