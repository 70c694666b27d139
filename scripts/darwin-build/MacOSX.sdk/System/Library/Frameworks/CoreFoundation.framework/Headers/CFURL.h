/* Stand-in for CoreFoundation/CFURL.h, from Apple's documentation of CFURLRef and
 * CFURLCreateWithBytes. */
#ifndef __COREFOUNDATION_CFURL__
#define __COREFOUNDATION_CFURL__
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef const struct __CFURL *CFURLRef;
CFURLRef CFURLCreateWithBytes(CFAllocatorRef allocator, const UInt8 *URLBytes, CFIndex length,
                              CFStringEncoding encoding, CFURLRef baseURL);
#ifdef __cplusplus
}
#endif
#endif
