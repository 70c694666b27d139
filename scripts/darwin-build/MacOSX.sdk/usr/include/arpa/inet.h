/* Stand-in for Darwin's <arpa/inet.h>: inet(3), and byteorder(3)'s conversions, which are
 * macros on Darwin (both of its processors are little-endian). */
#ifndef _ARPA_INET_H_
#define _ARPA_INET_H_
#include <netinet/in.h>
#define htonl(x) ((__uint32_t)__builtin_bswap32((__uint32_t)(x)))
#define htons(x) ((__uint16_t)__builtin_bswap16((__uint16_t)(x)))
#define ntohl(x) ((__uint32_t)__builtin_bswap32((__uint32_t)(x)))
#define ntohs(x) ((__uint16_t)__builtin_bswap16((__uint16_t)(x)))
#ifdef __cplusplus
extern "C" {
#endif
int inet_pton(int, const char *, void *);
const char *inet_ntop(int, const void *, char *, socklen_t);
#ifdef __cplusplus
}
#endif
#endif
