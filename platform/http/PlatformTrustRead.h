#pragma once

#include <memory>

#include "platform/http/PlatformTrustStore.h"

namespace zandrel::http {

class Attempt;

// The platform's trust (macOS's keychains), read once per run on a thread of its own. The
// system's calls take a read of a whole trust domain per certificate, some 150 of them, which
// neither the GUI thread nor a second client should pay for: the read starts when the first
// client is made (or earlier, when the program asks), runs beside the rest of the start, and a
// client's first attempt waits for what is left of it on the attempt's own loop, under its
// deadline, while the application keeps serving its events. Where the system keeps its trust in
// CA files (PlatformKeepsTrust), there is nothing to read and nothing starts.

// Starts the read unless it has started already, and returns at once.
void StartReadingPlatformTrust();

// The platform's trust as read, waiting on `attempt`'s loop while the read is under way (and
// starting it if nothing has); throws as the attempt does at its deadline. nullptr where the
// system keeps its trust in CA files.
std::shared_ptr<const PlatformTrustStore> AwaitPlatformTrust(Attempt& attempt);

}  // namespace zandrel::http
