/* Stand-in for CoreFoundation/CFRunLoop.h, from Apple's documentation of CFRunLoop:
 * CFRunLoopRef, CFRunLoopSourceRef, CFRunLoopMode, CFRunLoopRunResult, CFRunLoopGetCurrent,
 * CFRunLoopGetMain, kCFRunLoopCommonModes, CFRunLoopAddSource, CFRunLoopRemoveSource,
 * CFRunLoopRunInMode and CFRunLoopSourceInvalidate. */
#ifndef __COREFOUNDATION_CFRUNLOOP__
#define __COREFOUNDATION_CFRUNLOOP__
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDate.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct __CFRunLoop *CFRunLoopRef;
typedef struct __CFRunLoopSource *CFRunLoopSourceRef;
typedef CFStringRef CFRunLoopMode;
typedef SInt32 CFRunLoopRunResult;
enum {
    kCFRunLoopRunFinished = 1,
    kCFRunLoopRunStopped = 2,
    kCFRunLoopRunTimedOut = 3,
    kCFRunLoopRunHandledSource = 4
};
CFRunLoopRef CFRunLoopGetCurrent(void);
CFRunLoopRef CFRunLoopGetMain(void);
extern const CFRunLoopMode kCFRunLoopCommonModes;
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled);
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
#ifdef __cplusplus
}
#endif
#endif
