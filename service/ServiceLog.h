// Lookups and drops in the log (category "zandrel.service", off unless turned on): what the
// lookup showed and what a drop came to, with the cause of a failure, beside zandrel.http's view
// of the wire.
#pragma once

#include <QLoggingCategory>

#include "service/ServiceClient.h"

Q_DECLARE_LOGGING_CATEGORY(lcService)

namespace zandrel::service {

void LogLookup(const AddressLookup& lookup);
void LogDrop(const DropOutcome& outcome);

}  // namespace zandrel::service
