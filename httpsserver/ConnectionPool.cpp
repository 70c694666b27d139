#include "httpsserver/ConnectionPool.h"

#include <chrono>
#include <iterator>
#include <utility>

namespace zandrel::httpsserver {
namespace {

// How long a thread with nothing to do stays for the next connection before it ends.
constexpr std::chrono::seconds kIdleThreadLife{5};

}  // namespace

ConnectionPool::ConnectionPool(std::size_t limit) : limit_(limit > 0 ? limit : 1) {}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    JoinFinished();
    tasks_.push_back(std::move(task));
    if (idle_ >= tasks_.size() || threads_.size() >= limit_) {
        lock.unlock();
        changed_.notify_one();
        return;
    }
    // The thread's own place in the list is known before it runs, so that it can move itself
    // to the finished ones when it ends.
    threads_.emplace_back();
    const auto self = std::prev(threads_.end());
    *self = std::thread([this, self] { Run(self); });
}

void ConnectionPool::Run(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woken = changed_.wait_for(lock, kIdleThreadLife,
                                             [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty() && (stopping_ || !woken)) break;
        if (tasks_.empty()) continue;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
    // Joined by the next enqueue or by shutdown, never by itself.
    finished_.splice(finished_.end(), threads_, self);
    ended_.notify_all();
}

void ConnectionPool::JoinFinished() {
    // Every thread here has left Run but for releasing the lock, which never blocks.
    std::list<std::thread> done;
    done.swap(finished_);
    for (std::thread& thread : done) thread.join();
}

void ConnectionPool::shutdown() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    ended_.wait(lock, [this] { return threads_.empty(); });
    JoinFinished();
}

}  // namespace zandrel::httpsserver
