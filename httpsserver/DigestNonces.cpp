#include "httpsserver/DigestNonces.h"

#include <openssl/rand.h>

#include <QByteArray>
#include <stdexcept>

namespace zandrel::httpsserver {

DigestNonces::DigestNonces(std::size_t capacity, std::chrono::seconds life)
    : capacity_(capacity > 0 ? capacity : 1), life_(life) {}

std::string DigestNonces::Issue() {
    // From the system's cryptographic generator: a nonce that could be guessed could be
    // answered ahead of time by whoever saw an earlier exchange.
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("DigestNonces: no random bytes");
    std::string nonce =
        QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex().toStdString();

    std::lock_guard lock(mutex_);
    while (order_.size() >= capacity_) {
        nonces_.erase(order_.front());
        order_.pop_front();
    }
    nonces_[nonce] = Outstanding{std::chrono::steady_clock::now(), 0};
    order_.push_back(nonce);
    return nonce;
}

bool DigestNonces::Use(const std::string& nonce, std::uint64_t count) {
    std::lock_guard lock(mutex_);
    const auto it = nonces_.find(nonce);
    if (it == nonces_.end()) return false;
    if (std::chrono::steady_clock::now() - it->second.issued > life_) return false;
    if (count <= it->second.lastCount) return false;
    it->second.lastCount = count;
    return true;
}

}  // namespace zandrel::httpsserver
