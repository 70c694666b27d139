#include "platform/http/PlatformTrustRead.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/http/Attempt.h"
#include "platform/http/PlatformTrustSeam.h"

namespace zandrel::http {
namespace {

// One read of the platform's trust, shared by the thread that makes it and every client that
// waits for it.
struct Read {
    explicit Read(PlatformTrustSource s) : source(std::move(s)) {}
    ~Read() {
        for (int fd : wake) {
            if (fd >= 0) ::close(fd);
        }
    }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    const PlatformTrustSource source;
    bool started = false;   // under the registry's lock
    bool onThread = false;  // else read on the first waiter's thread, inside its wait
    std::atomic<bool> done{false};
    std::shared_ptr<const PlatformTrustStore> store;  // written before done
    // The reading thread writes one byte into wake[1] once done; a waiting attempt sleeps on
    // wake[0]. Nothing drains it: once done it stays readable.
    int wake[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable finished;
};

// The read of this run. Never destroyed: a reading thread may still be under way while the
// program ends.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<Read> current;
};

Registry& TheRegistry() {
    static auto* registry = new Registry;
    return *registry;
}

std::shared_ptr<const PlatformTrustStore> ReadNow(const PlatformTrustSource& source) noexcept {
    try {
        const std::optional<PlatformCertificates> certificates = source();
        if (!certificates) return nullptr;
        return std::make_shared<const PlatformTrustStore>(ChooseTrust(*certificates));
    } catch (...) {
        // A read that broke off trusts nothing of the platform's, and never the CA files that a
        // system keeping its trust in settings may have lying about instead.
        try {
            return std::make_shared<const PlatformTrustStore>();
        } catch (...) {
            return nullptr;
        }
    }
}

void Finish(Read& read, std::shared_ptr<const PlatformTrustStore> store) {
    {
        const std::lock_guard lock(read.mutex);
        read.store = std::move(store);
        read.done.store(true, std::memory_order_release);
    }
    read.finished.notify_all();
    if (read.wake[1] >= 0) {
        const char byte = 0;
        while (::write(read.wake[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

// Under the registry's lock. Where no thread or socket can be had, the read is left to the
// first waiter.
void Start(const std::shared_ptr<Read>& read) {
    if (read->started) return;
    read->started = true;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, read->wake) != 0) {
        read->wake[0] = read->wake[1] = -1;
        return;
    }
    for (int fd : read->wake) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    try {
        std::thread([read] { Finish(*read, ReadNow(read->source)); }).detach();
        read->onThread = true;
    } catch (const std::system_error&) {
    }
}

// The read of this run, made when first asked for; nullptr where there is nothing to read.
std::shared_ptr<Read> Current(Registry& registry) {
    if (!registry.current && PlatformKeepsTrust()) {
        registry.current = std::make_shared<Read>(&ReadPlatformCertificates);
    }
    return registry.current;
}

}  // namespace

void StartReadingPlatformTrust() {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    if (const std::shared_ptr<Read> read = Current(registry)) Start(read);
}

std::shared_ptr<const PlatformTrustStore> AwaitPlatformTrust(Attempt& attempt) {
    std::shared_ptr<Read> read;
    {
        Registry& registry = TheRegistry();
        const std::lock_guard lock(registry.mutex);
        read = Current(registry);
        if (!read) return nullptr;
        Start(read);
    }
    while (!read->done.load(std::memory_order_acquire)) {
        if (!read->onThread) {
            Finish(*read, ReadNow(read->source));
            break;
        }
        // The application keeps serving its events meanwhile, and the deadline holds.
        attempt.Wait(read->wake[0], Attempt::Ready::Read);
    }
    return read->store;
}

void ReadPlatformTrustFrom(PlatformTrustSource source) {
    std::shared_ptr<Read> earlier;
    {
        Registry& registry = TheRegistry();
        const std::lock_guard lock(registry.mutex);
        earlier = std::exchange(registry.current,
                                source ? std::make_shared<Read>(std::move(source)) : nullptr);
    }
    if (earlier && earlier->onThread) {
        std::unique_lock lock(earlier->mutex);
        earlier->finished.wait(lock, [&] { return earlier->done.load(); });
    }
}

}  // namespace zandrel::http
