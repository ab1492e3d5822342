/*
 * Holds the current match as an index into a list ordered by line; the index is empty exactly when
 * the list is, so the modulo steps never divide by zero.
 */
#include "transcript/FindResults.h"

#include <algorithm>
#include <utility>

namespace transcript {

void FindResults::Reset(std::vector<Match> matches, std::size_t from) {
    matches_ = std::move(matches);
    current_.reset();
    if (matches_.empty()) return;
    auto at = std::find_if(matches_.begin(), matches_.end(), [&](const Match& m) { return m.text >= from; });
    current_ = at == matches_.end() ? 0 : static_cast<std::size_t>(at - matches_.begin());
}

void FindResults::Append(const std::vector<Match>& matches) {
    matches_.insert(matches_.end(), matches.begin(), matches.end());
    if (!current_ && !matches_.empty()) current_ = 0;
}

void FindResults::DropFront(std::size_t lines) {
    auto kept = std::find_if(matches_.begin(), matches_.end(), [&](const Match& m) { return m.text >= lines; });
    // Counted before the erase invalidates `kept`; with 2 gone, index 5 becomes 3 and index 1
    // becomes 0.
    const auto gone = static_cast<std::size_t>(kept - matches_.begin());
    matches_.erase(matches_.begin(), kept);
    // Cannot wrap: in line order, what is left has `text >= lines`.
    for (Match& m : matches_) m.text -= lines;
    if (!current_) return;
    if (matches_.empty()) current_.reset();
    else current_ = *current_ < gone ? 0 : *current_ - gone;
}

void FindResults::Next() {
    if (current_) current_ = (*current_ + 1) % matches_.size();
}

void FindResults::Previous() {
    // Adding the size first avoids unsigned wrap at 0: of 3 matches, 0 goes to 2.
    if (current_) current_ = (*current_ + matches_.size() - 1) % matches_.size();
}

}  // namespace transcript
