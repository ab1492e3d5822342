// The input box's spelling: the dictionaries as the toolkit's spell check,
// with the names of the user list counted as right.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/Vcl.h"
#include "spelling/Speller.h"

class InputSpelling : public vcl::TSpellCheck {
public:
    bool IsCorrect(const vcl::AnsiString& word) override { return speller.IsCorrect(word); }
    std::vector<vcl::AnsiString> Suggest(const vcl::AnsiString& word) override {
        return speller.Suggest(word, kOffered);
    }
    void Ignore(const vcl::AnsiString& word) override { speller.Ignore(word); }

    static constexpr std::size_t kOffered = 5;
    spelling::Speller speller;
};
