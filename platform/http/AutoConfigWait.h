#pragma once

#include <chrono>

#include "platform/http/SystemProxy.h"

namespace zandrel::http {

class Attempt;

// The wait for an auto-configuration script's answer, which the system gives later, from a
// callback on the main thread's run loop. The attempt sleeps on its own loop meanwhile, as it
// sleeps on its sockets, under its deadline: the application goes on serving its events and
// painting, and on macOS that loop runs the main thread's run loop in its common modes, where the
// script's run-loop source is scheduled (SystemProxy_darwin.cpp). The callback hands the answer
// in and wakes the attempt through a socket pair, as the platform trust's read does.
//
// What the callback is given is shared by the wait and the system, which holds it through its
// context's retain and release for as long as it may still call back: an answer that comes
// once the wait is over (at the limit, the attempt's deadline or the application's quit) finds
// it still there, and nobody reads it.
class AutoConfigWait {
public:
    AutoConfigWait();
    ~AutoConfigWait();
    AutoConfigWait(const AutoConfigWait&) = delete;
    AutoConfigWait& operator=(const AutoConfigWait&) = delete;

    // What the system's context carries, in the form of CFStreamClientContext's fields: the info
    // pointer its callback is given, and the retain and release it holds that pointer with.
    void* Info() const;
    static void* Retain(void* info);
    static void Release(void* info);

    // The system's callback, with the info pointer it was given: the script's answer. Wakes the
    // wait; from any thread.
    static void Answer(void* info, AutoConfigAnswer answer) noexcept;

    // Sleeps on `attempt`'s loop until the answer has come, and gives it; once `limit` has
    // passed without one, an answer that says so. Throws as Attempt::Wait does at the attempt's
    // deadline or when the application quits. Once only.
    AutoConfigAnswer Await(Attempt& attempt, std::chrono::milliseconds limit);

private:
    struct Shared;
    Shared* shared_;
};

}  // namespace zandrel::http
