/* Stand-in for CoreFoundation/CFArray.h, from Apple's documentation of CFArray:
 * CFArrayGetTypeID, CFArrayGetCount, CFArrayGetValueAtIndex. */
#ifndef __COREFOUNDATION_CFARRAY__
#define __COREFOUNDATION_CFARRAY__
#include <CoreFoundation/CFBase.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef const struct __CFArray *CFArrayRef;
CFTypeID CFArrayGetTypeID(void);
CFIndex CFArrayGetCount(CFArrayRef theArray);
const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);
#ifdef __cplusplus
}
#endif
#endif
