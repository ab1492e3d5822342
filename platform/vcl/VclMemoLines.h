// The lines of a memo or rich edit over its whole text: CR LF ends a line,
// and a last line left empty after a final CR LF is not counted. A bounded
// memo drops its oldest lines in chunks; the screen drops the same lines.
#pragma once

#include <cstddef>
#include <string_view>

#include "VclControlImpl.h"

namespace vcl {

class MemoLines : public TStrings {
public:
    explicit MemoLines(TControl::Impl& control) : control_(control) {}

    int Add(const AnsiString& text) override { return Add(text, false); }
    // The same; a highlighted entry shows highlighted on the screen.
    int Add(const AnsiString& text, bool highlighted);
    int Count() const override;
    AnsiString Get(int index) const override;
    void Delete(int index) override;
    void Clear() override;
    int IndexOf(const AnsiString& text) const override;
    AnsiString GetText() const override;
    void SetText(const AnsiString& text) override;

    // Where the line after the first `lines` lines starts (the end if there is none).
    static std::size_t LineStart(std::string_view text, int lines);

private:
    TControl::Impl& control_;
};

}  // namespace vcl
