/* Stand-in for CoreFoundation/CFString.h, from Apple's documentation of CFString: CFSTR,
 * CFStringGetTypeID, CFStringGetLength, CFStringGetCharacters, CFStringEncoding and
 * kCFStringEncodingUTF8. */
#ifndef __COREFOUNDATION_CFSTRING__
#define __COREFOUNDATION_CFSTRING__
#include <CoreFoundation/CFBase.h>
#ifdef __cplusplus
extern "C" {
#endif
/* A compile-time constant string, as the compiler makes them for Apple targets. */
typedef UInt32 CFStringEncoding;
enum { kCFStringEncodingUTF8 = 0x08000100 };
#define CFSTR(cStr) ((CFStringRef)__builtin___CFStringMakeConstantString("" cStr ""))
CFTypeID CFStringGetTypeID(void);
CFIndex CFStringGetLength(CFStringRef theString);
void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer);
#ifdef __cplusplus
}
#endif
#endif
