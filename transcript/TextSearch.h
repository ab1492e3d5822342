// Finds a pattern in texts as a reader of Russian expects: letters match
// whatever their case and "ё" matches "е" (a Russian collator at primary
// strength, ICU's string search), so "ёлк" finds "ЕЛКУ" but "мои" does not
// find "мой". With matchCase, case must agree; "ё" and "е" still match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace transcript {

struct Match {
    std::size_t text;      // which of the texts searched
    std::int32_t start;    // in UTF-16 units of that text
    std::int32_t length;
    friend bool operator==(const Match&, const Match&) = default;
};

class TextSearch {
public:
    TextSearch(std::u16string_view pattern, bool matchCase);
    ~TextSearch();
    TextSearch(const TextSearch&) = delete;
    TextSearch& operator=(const TextSearch&) = delete;

    // Every match in each text, in order, none overlapping; nothing for an
    // empty pattern or when ICU cannot search.
    std::vector<Match> FindAll(const std::vector<std::u16string_view>& texts) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace transcript
