#pragma once

#include <QByteArray>

#include "platform/files/FinalTarget.h"

namespace zandrel::settings {

// How the space for the new content is made sure of before the first byte is overwritten.
enum class Reservation {
    // The file system reserves it (ReserveSpace); where it cannot (EOPNOTSUPP), as TailFirst.
    Allocate,
    // The part beyond the old end is written first, and cut off again where it finds no room.
    TailFirst,
};

// Writes `data` over the file `target` names (creating it where nothing is there yet), keeping
// the file itself: its inode, owner, mode, links and attributes. Only the regular file the
// lookup found is written: anything else there is refused unopened, and so is a file that took
// the name since, or was made where the lookup found none. The old content stays whole until
// the space for the new one is sure: a save that fails for want of space leaves the file as it
// was. Only a write that fails after that (an I/O error, a kill) leaves it mixed. `path` is for
// the log. Gives true when the new content is in place and flushed.
bool WriteInPlace(const QByteArray& path, const files::FinalTarget& target, const QByteArray& data,
                  Reservation reservation = Reservation::Allocate);

}  // namespace zandrel::settings
