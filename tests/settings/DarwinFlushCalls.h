// Included first into settings/DiskFlush_darwin.cpp when test_DiskFlush_darwin builds it: the
// F_FULLFSYNC of Darwin's <fcntl.h> where the system has none, and fcntl(2) and fsync(2)
// replaced by the test's own, so that the test decides how each call fails, as a drive or a
// file system may.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#ifndef F_FULLFSYNC
#define F_FULLFSYNC 51
#endif

int DarwinFlushTestFcntl(int fd, int command, ...);
int DarwinFlushTestFsync(int fd);

#define fcntl DarwinFlushTestFcntl
#define fsync DarwinFlushTestFsync
