#pragma once

#include <unistd.h>

#include <utility>

namespace zandrel::files {

// Owns one POSIX file descriptor (a file, a directory, a socket); a negative value owns
// nothing. Closed when the owner goes, unless handed on with Release.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    int get() const { return fd_; }
    // Closes what is owned, and owns `fd` instead.
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor on to whoever closes it now; this owns nothing afterwards.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace zandrel::files
