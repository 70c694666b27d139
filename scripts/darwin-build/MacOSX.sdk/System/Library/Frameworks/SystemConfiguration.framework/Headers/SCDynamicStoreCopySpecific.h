/* Stand-in for SystemConfiguration/SCDynamicStoreCopySpecific.h, from Apple's documentation of
 * SCDynamicStoreCopyProxies. */
#ifndef _SCDYNAMICSTORECOPYSPECIFIC_H
#define _SCDYNAMICSTORECOPYSPECIFIC_H
#include <CoreFoundation/CoreFoundation.h>
#include <SystemConfiguration/SCDynamicStore.h>
#ifdef __cplusplus
extern "C" {
#endif
CFDictionaryRef SCDynamicStoreCopyProxies(SCDynamicStoreRef store);
#ifdef __cplusplus
}
#endif
#endif
