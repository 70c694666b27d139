/* Stand-in for Darwin's <grp.h>: struct group and getgrent(3)'s lookups (setgroups(2) is in
 * <unistd.h> on Darwin). */
#ifndef _GRP_H_
#define _GRP_H_
#include <sys/types.h>
struct group {
    char *gr_name;
    char *gr_passwd;
    gid_t gr_gid;
    char **gr_mem;
};
#ifdef __cplusplus
extern "C" {
#endif
struct group *getgrgid(gid_t);
struct group *getgrnam(const char *);
int getgrgid_r(gid_t, struct group *, char *, size_t, struct group **);
int getgrnam_r(const char *, struct group *, char *, size_t, struct group **);
#ifdef __cplusplus
}
#endif
#endif
