// The heap trim where the allocator has no call for it (macOS's returns free pages to the
// system by itself): nothing to do.
#include "ui/HeapTrim.h"

namespace zandrel::ui {

void ReleaseFreeHeap() {}

}  // namespace zandrel::ui
