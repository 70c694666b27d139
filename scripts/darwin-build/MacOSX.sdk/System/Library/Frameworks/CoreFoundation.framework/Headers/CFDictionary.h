/* Stand-in for CoreFoundation/CFDictionary.h, from Apple's documentation of CFDictionary:
 * CFDictionaryGetTypeID, CFDictionaryGetValue. */
#ifndef __COREFOUNDATION_CFDICTIONARY__
#define __COREFOUNDATION_CFDICTIONARY__
#include <CoreFoundation/CFBase.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef const struct __CFDictionary *CFDictionaryRef;
CFTypeID CFDictionaryGetTypeID(void);
const void *CFDictionaryGetValue(CFDictionaryRef theDict, const void *key);
#ifdef __cplusplus
}
#endif
#endif
