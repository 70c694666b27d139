/* Stand-in for CoreFoundation/CFBase.h, from Apple's documentation of CFTypeRef, CFTypeID,
 * CFIndex, CFHashCode, CFRange and CFRangeMake, CFAllocatorRef and kCFAllocatorDefault,
 * CFGetTypeID, CFEqual and CFRelease. */
#ifndef __COREFOUNDATION_CFBASE__
#define __COREFOUNDATION_CFBASE__
#include <MacTypes.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef unsigned char Boolean;
typedef signed long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef const void *CFTypeRef;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;
static inline CFRange CFRangeMake(CFIndex loc, CFIndex len) {
    CFRange range;
    range.location = loc;
    range.length = len;
    return range;
}
extern const CFAllocatorRef kCFAllocatorDefault;
CFTypeID CFGetTypeID(CFTypeRef cf);
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
void CFRelease(CFTypeRef cf);
#ifdef __cplusplus
}
#endif
#endif
