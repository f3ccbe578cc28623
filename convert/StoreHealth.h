// The check a conversion run makes before it appends to a store. Every check
// of `quarv verify` runs on the history, the unlisted containers, Index.dat
// and the commit record. The containers are read only when one of them is
// not as it was when a run last checked or wrote it (Checked.txt): then the
// headers and entry records of every container (the references between them,
// names, where each file's bytes are), and the bytes of those that changed
// against their digests. A run never adds revisions to a store that is
// damaged.
#pragma once

#include <cstdint>
#include <string>

namespace pellmor {

// Raises, when the store of the working folder (ending in '/') is damaged,
// "The store '<folder>.Quarv/' is damaged, so nothing is added to it:
// <file>: <first problem> (and N more problems). 'quarv verify <folder>'
// lists every problem." A folder without a store passes. The containers
// whose bytes were read are marked checked. Returns the newest revision's
// number (0 when there is none).
int32_t RefuseDamagedStore(const std::string& folder);

// Marks the containers of revisions `from` and later as checked as their
// files are now: a run's own, once it ends (and the one before them, whose
// NextNumber it set). A failure to do so is no error: the next run checks
// their bytes.
void MarkContainersChecked(const std::string& folder, int32_t from);

}  // namespace pellmor
