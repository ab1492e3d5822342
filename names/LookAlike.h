// Whether two user names can be taken for one another on a screen: the one
// comparison of names that the server's "name taken" rule rests on. Backed
// by ICU's confusable skeletons (Unicode TR39), so that a Cyrillic "А" in
// "Аnn" passes for the Latin "A" of "Ann" while "Борис" and "Boris" stay two
// names.
#pragma once

#include <string_view>

namespace names {

// Two Windows-1251 names stand for the same user: equal ignoring case, or
// alike letter by letter once each is reduced to its confusable skeleton.
// A no-break space counts as a blank. Compared both case-folded and as
// typed, since some capitals look alike only as capitals (Cyrillic "М"
// beside Latin "M").
bool SameName(std::string_view a, std::string_view b);

}  // namespace names
