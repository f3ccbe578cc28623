// A small Git history that holds every kind of change a conversion run
// records, for tests that convert it many times over.
#pragma once

#include "tests/support/GitRepoBuilder.h"

namespace pellmor::test {

// Six commits (files added, changed, deleted with their folder, an
// executable, links, a move, an empty commit: five revisions) and an
// untracked file of the user's, notes.txt ("my own notes\n"), in a working
// folder readied for the store.
void BuildSmallHistory(GitRepoBuilder& repo);

}  // namespace pellmor::test
