#include <fcntl.h>
#include <unistd.h>

#include "app/SignalPipe.h"

namespace zandrel {

bool MakeSignalPipe(int ends[2]) { return ::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0; }

}  // namespace zandrel
