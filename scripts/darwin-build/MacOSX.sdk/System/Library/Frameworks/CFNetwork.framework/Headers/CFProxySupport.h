/* Stand-in for CFNetwork/CFProxySupport.h, from Apple's documentation of
 * CFNetworkCopyProxiesForURL, CFNetworkExecuteProxyAutoConfigurationURL,
 * CFProxyAutoConfigurationResultCallback and the proxy dictionary keys and types
 * (kCFProxyTypeKey, kCFProxyHostNameKey, kCFProxyPortNumberKey, kCFProxyAutoConfigurationURLKey,
 * kCFProxyTypeNone, kCFProxyTypeHTTP, kCFProxyTypeHTTPS, kCFProxyTypeSOCKS,
 * kCFProxyTypeAutoConfigurationURL). */
#ifndef __CFPROXYSUPPORT__
#define __CFPROXYSUPPORT__
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFError.h>
#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CFStream.h>
#include <CoreFoundation/CFURL.h>
#ifdef __cplusplus
extern "C" {
#endif
CFArrayRef CFNetworkCopyProxiesForURL(CFURLRef url, CFDictionaryRef proxySettings);
typedef void (*CFProxyAutoConfigurationResultCallback)(void *client, CFArrayRef proxyList,
                                                        CFErrorRef error);
CFRunLoopSourceRef CFNetworkExecuteProxyAutoConfigurationURL(
    CFURLRef proxyAutoConfigURL, CFURLRef targetURL, CFProxyAutoConfigurationResultCallback cb,
    CFStreamClientContext *clientContext);
extern const CFStringRef kCFProxyTypeKey;
extern const CFStringRef kCFProxyHostNameKey;
extern const CFStringRef kCFProxyPortNumberKey;
extern const CFStringRef kCFProxyAutoConfigurationURLKey;
extern const CFStringRef kCFProxyTypeNone;
extern const CFStringRef kCFProxyTypeHTTP;
extern const CFStringRef kCFProxyTypeHTTPS;
extern const CFStringRef kCFProxyTypeSOCKS;
extern const CFStringRef kCFProxyTypeAutoConfigurationURL;
#ifdef __cplusplus
}
#endif
#endif
