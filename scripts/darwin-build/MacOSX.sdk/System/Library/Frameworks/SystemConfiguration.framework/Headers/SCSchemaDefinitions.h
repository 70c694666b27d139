/* Stand-in for SystemConfiguration/SCSchemaDefinitions.h: the proxy keys of the network
 * settings this tree reads, from Apple's documentation of the kSCPropNetProxies… constants
 * and of SCDynamicStoreCopyProxies (SOCKS and auto-discovery keys included). */
#ifndef _SCSCHEMADEFINITIONS_H
#define _SCSCHEMADEFINITIONS_H
#include <CoreFoundation/CoreFoundation.h>
#ifdef __cplusplus
extern "C" {
#endif
extern const CFStringRef kSCPropNetProxiesExceptionsList;
extern const CFStringRef kSCPropNetProxiesExcludeSimpleHostnames;
extern const CFStringRef kSCPropNetProxiesHTTPSEnable;
extern const CFStringRef kSCPropNetProxiesHTTPSPort;
extern const CFStringRef kSCPropNetProxiesHTTPSProxy;
extern const CFStringRef kSCPropNetProxiesProxyAutoConfigEnable;
extern const CFStringRef kSCPropNetProxiesProxyAutoConfigURLString;
extern const CFStringRef kSCPropNetProxiesProxyAutoDiscoveryEnable;
extern const CFStringRef kSCPropNetProxiesSOCKSEnable;
extern const CFStringRef kSCPropNetProxiesSOCKSPort;
extern const CFStringRef kSCPropNetProxiesSOCKSProxy;
#ifdef __cplusplus
}
#endif
#endif
