// Lookups and drops in the log (category "zandrel.service", off unless turned on): what the
// lookup showed and what a drop came to, beside zandrel.http's view of the wire.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcService)
