// What the tests may reach inside a replacement of the settings file. Nothing of the program
// includes this but the writer itself: the program calls ReplaceFileContents(path, data) from
// AtomicFileWriter.h, and only tests choose a route or make a step fail.
#pragma once

#include <QByteArray>
#include <functional>

#include "settings/InPlaceWriter.h"

namespace zandrel::settings {

// Points in a replacement by rename at which a test may make the step fail (or stop the
// process).
enum class ReplaceStage {
    Written,  // the new content is written and flushed, the temporary file may have no name yet
    Named,    // the temporary file has its name beside the target, not yet renamed
};

struct ReplaceSeam {
    // false: a named temporary file even where the system offers unnamed ones
    // (CreateUnnamedFile), to cover the systems and file systems that do not.
    bool unnamedTemporary = true;
    // How an in-place write makes sure of its space: TailFirst covers the file systems that
    // reserve nothing, on one that does.
    Reservation reservation = Reservation::Allocate;
    // Called at each stage; returning false fails the step there.
    std::function<bool(ReplaceStage)> fault;
};

// ReplaceFileContents with the seam's choices.
bool ReplaceFileContents(const QByteArray& path, const QByteArray& data, const ReplaceSeam& seam);

}  // namespace zandrel::settings
