#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace zandrel::httpsserver {

// The nonces a server's Digest challenges have handed out, and how far each has been used. A
// fresh random nonce goes with every challenge, and an answer counts only with a nonce still
// outstanding and a nonce count above every count already accepted with it; so a captured
// Authorization header is good for nothing once the request it answered has been served.
class DigestNonces {
public:
    // At most `capacity` nonces are outstanding (the oldest go first), each for `life`, so that
    // a client asking for challenge after challenge cannot make the list grow.
    explicit DigestNonces(std::size_t capacity = 1024,
                          std::chrono::seconds life = std::chrono::seconds(300));

    // A new nonce, outstanding from now on.
    std::string Issue();
    // Whether `count` (the answer's "nc") may be used with `nonce` now; if so, it is taken, and
    // only a higher count will do next time.
    bool Use(const std::string& nonce, std::uint64_t count);

private:
    struct Outstanding {
        std::chrono::steady_clock::time_point issued;
        std::uint64_t lastCount = 0;
    };
    const std::size_t capacity_;
    const std::chrono::seconds life_;
    std::mutex mutex_;
    std::map<std::string, Outstanding> nonces_;
    std::deque<std::string> order_;  // oldest first
};

}  // namespace zandrel::httpsserver
