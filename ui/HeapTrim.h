// Handing the heap's free pages back to the system, where the allocator offers a way. One file
// per system: HeapTrim_linux.cpp (glibc), HeapTrim_posix.cpp (everywhere else: nothing).
#pragma once

namespace zandrel::ui {

// Gives the system back the whole free pages of the heap, in its middle as well as at its end;
// does nothing where the allocator has no such call.
void ReleaseFreeHeap();

}  // namespace zandrel::ui
