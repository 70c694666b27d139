/* Stand-in for CFNetwork/CFNetwork.h: the framework's umbrella header, holding only the parts
 * this tree uses. */
#ifndef __CFNETWORK__
#define __CFNETWORK__
#include <CoreFoundation/CoreFoundation.h>
#include <CFNetwork/CFProxySupport.h>
#endif
