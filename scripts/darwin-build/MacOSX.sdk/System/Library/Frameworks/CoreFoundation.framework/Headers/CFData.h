/* Stand-in for CoreFoundation/CFData.h, from Apple's documentation of CFData:
 * CFDataGetTypeID, CFDataGetLength, CFDataGetBytePtr. */
#ifndef __COREFOUNDATION_CFDATA__
#define __COREFOUNDATION_CFDATA__
#include <CoreFoundation/CFBase.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef const struct __CFData *CFDataRef;
CFTypeID CFDataGetTypeID(void);
CFIndex CFDataGetLength(CFDataRef theData);
const UInt8 *CFDataGetBytePtr(CFDataRef theData);
#ifdef __cplusplus
}
#endif
#endif
