/* Stand-in for Darwin's <strings.h>: the BSD string calls of string(3), bstring(3), strcasecmp(3),
 * ffs(3) and index(3). */
#ifndef _STRINGS_H_
#define _STRINGS_H_
#include <sys/types.h>
#ifdef __cplusplus
extern "C" {
#endif
int bcmp(const void *, const void *, size_t);
void bcopy(const void *, void *, size_t);
void bzero(void *, size_t);
int ffs(int);
char *index(const char *, int);
char *rindex(const char *, int);
int strcasecmp(const char *, const char *);
int strncasecmp(const char *, const char *, size_t);
#ifdef __cplusplus
}
#endif
#endif
