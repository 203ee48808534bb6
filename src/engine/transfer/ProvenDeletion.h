#pragma once

// Deletions that remove only what a copy is proven to hold: the end of a move, where the draft folder goes once its
// copy is checked, while the editor may still be writing into it.

#include "transfer/SyncEngine.h"

#include <cstdint>
#include <string>

namespace vantor::transfer {

// What DeleteCopiedTree removed and kept.
struct CopiedTreeDeletion
{
    Outcome outcome = Outcome::Complete; // Complete: `source` is gone; WithFailures: something stays; Stopped
    std::int64_t deleted = 0;            // files and links removed
    std::int64_t kept = 0;               // files, links and folders left in place (a folder that is not empty counts
                                         // once, beside what keeps it)
    Path firstKept;                      // the first entry kept, and why
    std::string reason;
};

// Removes from the folder `source` every file and link whose counterpart in `copy` (same relative path) is of the
// same kind, size and last-write time (to the coarser time step of the two file systems) at the moment it is
// removed, and every folder that is empty afterwards. Anything else stays: a file written or changed after the copy
// was checked, a file the copy lacks (a leftover temporary file's name included), a FIFO or device. `source` is taken
// as what it points to (a draft folder behind a link: its contents go, then the link when the folder went); links
// inside are removed as links, never followed. A source that is missing is Complete with nothing done. Deletion
// failures are the engine's failures ("delete"). Runs on the calling thread; calls the hook after every entry and
// honours StopRequested between entries (Stopped: what was removed so far stays removed; the rest stays).
CopiedTreeDeletion DeleteCopiedTree(SyncEngine& engine, const Path& source, const Path& copy);

// Whether the file `copy` is held by the file `source`: both regular files (`source` taken as what it points to)
// of one size and last-write time (to the coarser time step). False, with the reason, otherwise.
bool FileHeldBy(const Path& copy, const Path& source, std::string& reason);

} // namespace vantor::transfer
