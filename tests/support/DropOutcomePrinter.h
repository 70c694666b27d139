#pragma once

#include <ostream>

#include "service/ServiceClient.h"
#include "tests/support/NoReply.h"

namespace zandrel::service {

// How GoogleTest shows why a lookup or a drop came to nothing readable.
inline void PrintTo(const Failure& failure, std::ostream* os) {
    static constexpr const char* kKinds[] = {"NoReply", "NotSent", "Undecodable"};
    *os << kKinds[failure.kind];
    if (failure.cause) {
        *os << ' ';
        PrintTo(*failure.cause, os);
    }
}

// How GoogleTest shows a drop's outcome when an expectation fails.
inline void PrintTo(const DropOutcome& outcome, std::ostream* os) {
    static constexpr const char* kResults[] = {"Dropped", "Refused", "WrongCredentials",
                                               "NoConnection", "NotSent"};
    *os << kResults[outcome.result];
    if (outcome.status != 0) *os << ' ' << outcome.status;
    if (outcome.statusText) *os << " \"" << outcome.statusText->toStdString() << '"';
    if (outcome.failure) {
        *os << " (";
        PrintTo(*outcome.failure, os);
        *os << ')';
    }
}

// How GoogleTest shows what a lookup came to.
inline void PrintTo(const AddressLookup& lookup, std::ostream* os) {
    if (lookup.address) *os << '"' << lookup.address->toStdString() << "\" ";
    *os << lookup.status;
    if (lookup.failure) {
        *os << " (";
        PrintTo(*lookup.failure, os);
        *os << ')';
    }
}

}  // namespace zandrel::service
