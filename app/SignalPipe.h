// The pipe through which a signal handler hands a signal over to the event loop: both ends
// non-blocking, so that a full pipe never holds the handler and an empty one never holds the
// loop, and both closed on exec. One file per system: SignalPipe_linux.cpp (the flags set as
// the pipe is made, by the call Linux has for it), SignalPipe_posix.cpp (pipe, then fcntl on each
// end).
#pragma once

namespace zandrel {

// Fills `ends` with the read end, then the write end. False, with errno set, when the system
// gives no pipe; nothing is left open then.
bool MakeSignalPipe(int ends[2]);

}  // namespace zandrel
