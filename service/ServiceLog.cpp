#include "service/ServiceLog.h"

// Off by default: a user who never asks for it never sees it.
Q_LOGGING_CATEGORY(lcService, "zandrel.service", QtCriticalMsg)
