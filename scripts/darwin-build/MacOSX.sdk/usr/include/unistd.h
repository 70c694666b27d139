/* Stand-in for Darwin's <unistd.h>: the calls the checked files may reach, with macOS's
 * prototypes (unistd(3)/the section 2 pages). No setfsuid, no fdatasync, no pipe2, no
 * getresuid. */
#ifndef _UNISTD_H_
#define _UNISTD_H_
#include <sys/types.h>
#include <stddef.h>
#define F_OK 0
#define X_OK (1 << 0)
#define W_OK (1 << 1)
#define R_OK (1 << 2)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
#define _SC_PAGESIZE 29
#define _SC_NPROCESSORS_ONLN 58
#define _SC_GETGR_R_SIZE_MAX 70
#define _SC_GETPW_R_SIZE_MAX 71
#ifdef __cplusplus
extern "C" {
#endif
int access(const char *, int);
int faccessat(int, const char *, int, int);
int close(int);
int dup(int);
int dup2(int, int);
int fsync(int);
int fchown(int, uid_t, gid_t);
int fchownat(int, const char *, uid_t, gid_t, int);
int ftruncate(int, off_t);
off_t lseek(int, off_t, int);
ssize_t read(int, void *, size_t);
ssize_t write(int, const void *, size_t);
ssize_t pread(int, void *, size_t, off_t);
ssize_t pwrite(int, const void *, size_t, off_t);
ssize_t readlink(const char *, char *, size_t);
ssize_t readlinkat(int, const char *, char *, size_t);
int link(const char *, const char *);
int linkat(int, const char *, int, const char *, int);
int symlinkat(const char *, int, const char *);
int unlink(const char *);
int unlinkat(int, const char *, int);
int rmdir(const char *);
int pipe(int[2]);
int chown(const char *, uid_t, gid_t);
int lchown(const char *, uid_t, gid_t);
int symlink(const char *, const char *);
int truncate(const char *, off_t);
int chdir(const char *);
char *getcwd(char *, size_t);
pid_t fork(void);
void _exit(int) __attribute__((noreturn));
int execv(const char *, char *const[]);
int execve(const char *, char *const[], char *const[]);
int execvp(const char *, char *const[]);
pid_t getppid(void);
int setuid(uid_t);
int setgid(gid_t);
int seteuid(uid_t);
int setegid(gid_t);
int getgroups(int, gid_t[]);
int setgroups(int, const gid_t *); /* Darwin declares it here, not in <grp.h> */
uid_t getuid(void);
uid_t geteuid(void);
gid_t getgid(void);
gid_t getegid(void);
pid_t getpid(void);
long sysconf(int);
int isatty(int);
unsigned int sleep(unsigned int);
int usleep(useconds_t);
#ifdef __cplusplus
}
#endif
#endif
