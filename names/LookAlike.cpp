#include "names/LookAlike.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uspoof.h>

#include <string>

#include "protocol/ChatMessage.h"
#include "protocol/Cp1251.h"

namespace names {
namespace {

// One checker for the process: ICU lets threads share it while nobody
// changes its settings.
class Checker {
public:
    Checker() {
        UErrorCode error = U_ZERO_ERROR;
        checker_ = uspoof_open(&error);
        if (U_FAILURE(error)) checker_ = nullptr;
    }
    ~Checker() { uspoof_close(checker_); }
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // The skeleton of a UTF-16 text; the text itself if ICU cannot give one,
    // so that equal names still compare equal.
    std::u16string Skeleton(const std::u16string& text) const {
        if (!checker_) return text;
        std::u16string out(text.size() * 4 + 8, u'\0');
        UErrorCode error = U_ZERO_ERROR;
        int32_t size = uspoof_getSkeleton(checker_, 0, Chars(text), Length(text), Chars(out), Length(out), &error);
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(size), u'\0');
            error = U_ZERO_ERROR;
            size = uspoof_getSkeleton(checker_, 0, Chars(text), Length(text), Chars(out), Length(out), &error);
        }
        if (U_FAILURE(error)) return text;
        out.resize(static_cast<std::size_t>(size));
        return out;
    }

private:
    static const UChar* Chars(const std::u16string& s) { return s.data(); }
    static UChar* Chars(std::u16string& s) { return s.data(); }
    static int32_t Length(const std::u16string& s) { return static_cast<int32_t>(s.size()); }

    USpoofChecker* checker_ = nullptr;
};

const Checker& TheChecker() {
    static const Checker checker;
    return checker;
}

// Windows-1251 to UTF-16 (every byte of the code page is one BMP code
// point), the no-break space as a blank.
std::u16string Decode(std::string_view name) {
    std::u16string text;
    text.reserve(name.size());
    for (char byte : name) {
        char32_t cp = cp1251::ToUnicode(static_cast<unsigned char>(byte));
        text.push_back(byte == chat::kNoBreakSpace ? u' ' : static_cast<char16_t>(cp));
    }
    return text;
}

std::u16string FoldCase(const std::u16string& text) {
    std::u16string out(text.size() * 3 + 8, u'\0');
    UErrorCode error = U_ZERO_ERROR;
    int32_t size = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                 static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &error);
    if (U_FAILURE(error)) return text;
    out.resize(static_cast<std::size_t>(size));
    return out;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    if (cp1251::EqualIgnoringCase(a, b)) return true;
    const Checker& checker = TheChecker();
    std::u16string textA = Decode(a), textB = Decode(b);
    if (checker.Skeleton(FoldCase(textA)) == checker.Skeleton(FoldCase(textB))) return true;
    return checker.Skeleton(textA) == checker.Skeleton(textB);
}

}  // namespace names
