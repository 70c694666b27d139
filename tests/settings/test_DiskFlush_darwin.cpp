// The macOS flush, run on any system: settings/DiskFlush_darwin.cpp built against the stand-in
// fcntl(2) and fsync(2) of DarwinFlushCalls.h. F_FULLFSYNC falls back to fsync only where the
// file system cannot flush the drive's cache; any other failure is the write's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "settings/FileSystem.h"
#include "tests/settings/DarwinFlushCalls.h"

namespace {

struct Calls {
    int fullSyncError = 0;  // errno of F_FULLFSYNC, 0 for success
    int fsyncError = 0;     // errno of fsync, 0 for success
    int fullSyncs = 0;
    int fsyncs = 0;
};
Calls calls;

}  // namespace

int DarwinFlushTestFcntl(int, int command, ...) {
    if (command != F_FULLFSYNC) {
        errno = EBADF;
        return -1;
    }
    ++calls.fullSyncs;
    errno = calls.fullSyncError;
    return calls.fullSyncError ? -1 : 0;
}

int DarwinFlushTestFsync(int) {
    ++calls.fsyncs;
    errno = calls.fsyncError;
    return calls.fsyncError ? -1 : 0;
}

namespace {

struct FlushCase {
    std::string name;
    int fullSyncError = 0;
    int fsyncError = 0;
    bool flushed = true;
    int fsyncs = 0;
    int error = 0;  // errno when not flushed
};

void PrintTo(const FlushCase& c, std::ostream* out) { *out << c.name; }

class DarwinFlush : public ::testing::TestWithParam<FlushCase> {};

TEST_P(DarwinFlush, FallsBackToFsyncOnlyWhereTheFileSystemCannotFlushTheDrive) {
    const FlushCase& c = GetParam();
    calls = {.fullSyncError = c.fullSyncError, .fsyncError = c.fsyncError};
    errno = 0;
    EXPECT_EQ(zandrel::settings::FlushToDisk(7), c.flushed);
    EXPECT_EQ(calls.fullSyncs, 1);
    EXPECT_EQ(calls.fsyncs, c.fsyncs);
    if (!c.flushed) {
        EXPECT_EQ(errno, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DarwinFlush,
    ::testing::Values(
        FlushCase{.name = "FullSyncDone"},
        // fcntl(2): a file system without F_FULLFSYNC (network, some external drives)
        FlushCase{.name = "NotSupported", .fullSyncError = ENOTSUP, .fsyncs = 1},
        FlushCase{.name = "Invalid", .fullSyncError = EINVAL, .fsyncs = 1},
        FlushCase{.name = "NoSuchControl", .fullSyncError = ENOTTY, .fsyncs = 1},
        FlushCase{.name = "FallbackFails", .fullSyncError = ENOTSUP, .fsyncError = EIO,
                  .flushed = false, .fsyncs = 1, .error = EIO},
        // the write's own failures: reported, never covered by an fsync that might succeed
        FlushCase{.name = "InputOutputError", .fullSyncError = EIO, .flushed = false, .error = EIO},
        FlushCase{.name = "NoSpace", .fullSyncError = ENOSPC, .flushed = false, .error = ENOSPC},
        FlushCase{.name = "Interrupted", .fullSyncError = EINTR, .flushed = false, .error = EINTR},
        FlushCase{.name = "BadDescriptor", .fullSyncError = EBADF, .flushed = false, .error = EBADF}),
    [](const ::testing::TestParamInfo<FlushCase>& p) { return p.param.name; });

}  // namespace
