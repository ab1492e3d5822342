// The matches of a find over the lines of a transcript and the one the user
// is at. Lines come at the end and the oldest leave at the front while the
// find stays open: the matches follow them, and the current one stays on
// the same text.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "transcript/TextSearch.h"

namespace transcript {

class FindResults {
public:
    // A new search: the current match is the first in line `from` or after
    // it, else the first of all.
    void Reset(std::vector<Match> matches, std::size_t from);
    // The matches of lines added after all those searched so far.
    void Append(const std::vector<Match>& matches);
    // The first `lines` lines are gone: their matches go, the others'
    // lines count from the new first; a current match that went passes to
    // the first one left.
    void DropFront(std::size_t lines);
    // To the next or the previous match, round from the last to the first.
    void Next();
    void Previous();

    const std::vector<Match>& All() const { return matches_; }
    std::optional<std::size_t> Current() const { return current_; }

private:
    std::vector<Match> matches_;
    std::optional<std::size_t> current_;
};

}  // namespace transcript
