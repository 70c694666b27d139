/* Stand-in for CoreFoundation/CFStream.h, from Apple's documentation of CFStreamClientContext. */
#ifndef __COREFOUNDATION_CFSTREAM__
#define __COREFOUNDATION_CFSTREAM__
#include <CoreFoundation/CFBase.h>
typedef struct {
    CFIndex version;
    void *info;
    void *(*retain)(void *info);
    void (*release)(void *info);
    CFStringRef (*copyDescription)(void *info);
} CFStreamClientContext;
#endif
