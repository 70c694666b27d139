#pragma once

#include <ostream>

#include "service/ServiceClient.h"

namespace zandrel::service {

// How GoogleTest shows a drop's outcome when an expectation fails.
inline void PrintTo(const DropOutcome& outcome, std::ostream* os) {
    static constexpr const char* kResults[] = {"Dropped", "Refused", "WrongCredentials",
                                               "NoConnection", "NotSent"};
    *os << kResults[outcome.result];
    if (outcome.result == DropOutcome::Refused)
        *os << " \"" << outcome.refusal.toStdString() << '"';
}

}  // namespace zandrel::service
