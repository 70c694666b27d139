/* Stand-in for the macOS SDK's <MacTypes.h>: the basic types CoreFoundation and Security use,
 * as Apple's documentation gives them (OSStatus, UInt8, SInt32, UInt32, UniChar). */
#ifndef __MACTYPES__
#define __MACTYPES__
#include <stdint.h>
typedef uint8_t UInt8;
typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef SInt32 OSStatus;
typedef uint16_t UniChar;
#endif
