/* Stand-in for Security/Security.h: the framework's umbrella header, holding only the parts
 * this tree uses. */
#ifndef _SECURITY_SECURITY_H_
#define _SECURITY_SECURITY_H_
#include <Security/SecBase.h>
#include <Security/SecCertificate.h>
#include <Security/SecItem.h>
#include <Security/SecPolicy.h>
#include <Security/SecTrustSettings.h>
#endif
