/* Stand-in for Security/SecCertificate.h, from Apple's documentation of
 * SecCertificateGetTypeID and SecCertificateCopyData. */
#ifndef _SECURITY_SECCERTIFICATE_H_
#define _SECURITY_SECCERTIFICATE_H_
#include <CoreFoundation/CoreFoundation.h>
#include <Security/SecBase.h>
#ifdef __cplusplus
extern "C" {
#endif
CFTypeID SecCertificateGetTypeID(void);
CFDataRef SecCertificateCopyData(SecCertificateRef certificate);
#ifdef __cplusplus
}
#endif
#endif
