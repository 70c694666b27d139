/* Stand-in for CoreFoundation/CFDate.h, from Apple's documentation of CFTimeInterval. */
#ifndef __COREFOUNDATION_CFDATE__
#define __COREFOUNDATION_CFDATE__
#include <CoreFoundation/CFBase.h>
typedef double CFTimeInterval;
#endif
