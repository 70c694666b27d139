/* Stand-in for Security/SecItem.h, from Apple's documentation of SecItemCopyMatching, the item
 * class key kSecClass with kSecClassCertificate, the search key kSecMatchLimit with
 * kSecMatchLimitAll, and the return type key kSecReturnRef. */
#ifndef _SECURITY_SECITEM_H_
#define _SECURITY_SECITEM_H_
#include <CoreFoundation/CoreFoundation.h>
#include <Security/SecBase.h>
#ifdef __cplusplus
extern "C" {
#endif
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
