#include "transcript/TextSearch.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/usearch.h>

#include <string>

namespace transcript {
namespace {

// ICU's search ignores the collator's case level, so case is checked on
// each match: letter by letter where the match is as long as the pattern
// (which keeps "ё" and "е" alike), else taken as found.
bool SameCase(std::u16string_view found, std::u16string_view pattern) {
    if (found.size() != pattern.size()) return true;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (u_isupper(found[i]) != u_isupper(pattern[i]) || u_islower(found[i]) != u_islower(pattern[i])) return false;
    return true;
}

}  // namespace

struct TextSearch::Impl {
    std::u16string pattern;
    UCollator* collator = nullptr;
    UStringSearch* search = nullptr;
    bool matchCase = false;
    ~Impl() {
        usearch_close(search);
        ucol_close(collator);
    }
};

TextSearch::TextSearch(std::u16string_view pattern, bool matchCase) : impl_(std::make_unique<Impl>()) {
    impl_->pattern.assign(pattern);
    if (pattern.empty()) return;
    UErrorCode error = U_ZERO_ERROR;
    impl_->collator = ucol_open("ru", &error);
    if (U_FAILURE(error)) return;
    ucol_setStrength(impl_->collator, UCOL_PRIMARY);
    impl_->matchCase = matchCase;
    // A search needs some text to start with; each search sets its own.
    static const UChar kNone[] = u" ";
    impl_->search = usearch_openFromCollator(impl_->pattern.data(), static_cast<int32_t>(impl_->pattern.size()), kNone,
                                             1, impl_->collator, nullptr, &error);
    if (U_FAILURE(error)) {
        usearch_close(impl_->search);
        impl_->search = nullptr;
    }
}

TextSearch::~TextSearch() = default;

std::vector<Match> TextSearch::FindAll(const std::vector<std::u16string_view>& texts) const {
    std::vector<Match> found;
    UStringSearch* search = impl_->search;
    if (search == nullptr) return found;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // A text shorter than the pattern's least possible match still goes
        // through ICU: a collation element may stand for several characters.
        if (texts[i].empty()) continue;
        UErrorCode error = U_ZERO_ERROR;
        usearch_setText(search, reinterpret_cast<const UChar*>(texts[i].data()), static_cast<int32_t>(texts[i].size()),
                        &error);
        if (U_FAILURE(error)) continue;
        for (int32_t at = usearch_first(search, &error); U_SUCCESS(error) && at != USEARCH_DONE;
             at = usearch_next(search, &error)) {
            const int32_t length = usearch_getMatchedLength(search);
            if (impl_->matchCase &&
                !SameCase(texts[i].substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length)), impl_->pattern))
                continue;
            found.push_back({i, at, length});
        }
    }
    return found;
}

}  // namespace transcript
