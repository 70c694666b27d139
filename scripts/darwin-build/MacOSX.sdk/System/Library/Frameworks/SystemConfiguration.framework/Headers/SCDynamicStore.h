/* Stand-in for SystemConfiguration/SCDynamicStore.h, from Apple's documentation of
 * SCDynamicStoreRef. */
#ifndef _SCDYNAMICSTORE_H
#define _SCDYNAMICSTORE_H
#include <CoreFoundation/CoreFoundation.h>
typedef const struct __SCDynamicStore *SCDynamicStoreRef;
#endif
