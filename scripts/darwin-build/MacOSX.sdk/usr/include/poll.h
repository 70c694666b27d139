/* Stand-in for Darwin's <poll.h> (<sys/poll.h>): poll(2), its struct pollfd, Darwin's nfds_t
 * (unsigned int) and event bits. */
#ifndef _SYS_POLL_H_
#define _SYS_POLL_H_
#define POLLIN 0x0001
#define POLLPRI 0x0002
#define POLLOUT 0x0004
#define POLLRDNORM 0x0040
#define POLLWRNORM POLLOUT
#define POLLRDBAND 0x0080
#define POLLWRBAND 0x0100
#define POLLERR 0x0008
#define POLLHUP 0x0010
#define POLLNVAL 0x0020
typedef unsigned int nfds_t;
struct pollfd {
    int fd;
    short events;
    short revents;
};
#ifdef __cplusplus
extern "C" {
#endif
int poll(struct pollfd fds[], nfds_t nfds, int timeout);
#ifdef __cplusplus
}
#endif
#endif
