#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace zandrel::httpsserver {

// The threads that serve the server's connections, one connection per thread for as long as it
// lasts. A new connection gets a thread at once (an idle one, or one started for it) until
// `limit` connections are in service; only beyond that does it wait its turn. A fixed handful
// of threads would let a handful of clients that connect and say nothing hold every one of
// them, and a well-behaved client would queue behind all of them; here such a client costs a
// parked thread until its short wait runs out, and the others are served meanwhile. A thread
// left without work for a while ends, so a burst of connections leaves no threads behind.
class ConnectionPool : public httplib::TaskQueue {
public:
    explicit ConnectionPool(std::size_t limit);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void enqueue(std::function<void()> task) override;
    // Runs what is queued, then joins every thread.
    void shutdown() override;

private:
    void Run(std::list<std::thread>::iterator self);
    void JoinFinished();

    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> tasks_;
    std::list<std::thread> threads_;
    std::list<std::thread> finished_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace zandrel::httpsserver
