// The heap trim on Linux: glibc's malloc_trim. Another C library on Linux (musl) has none.
#include <cstdlib>  // any header of the C library tells whether it is glibc (__GLIBC__)

#include "ui/HeapTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zandrel::ui {

void ReleaseFreeHeap() {
#if defined(__GLIBC__)
    // 0: keep no pad at the top; every whole free page is released, not only the top ones.
    malloc_trim(0);
#endif
}

}  // namespace zandrel::ui
