/* Stand-in for CoreFoundation/CFError.h, from Apple's documentation of CFErrorRef and
 * CFErrorCopyDescription. */
#ifndef __COREFOUNDATION_CFERROR__
#define __COREFOUNDATION_CFERROR__
#include <CoreFoundation/CFBase.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct __CFError *CFErrorRef;
CFStringRef CFErrorCopyDescription(CFErrorRef err);
#ifdef __cplusplus
}
#endif
#endif
