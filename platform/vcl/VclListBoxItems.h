// The entries of a list box, in the order they were added.
#pragma once

#include "VclControlImpl.h"

namespace vcl {

class ListBoxItems : public TStrings {
public:
    explicit ListBoxItems(TControl::Impl& control) : control_(control) {}

    int Add(const AnsiString& text) override;
    int Count() const override;
    AnsiString Get(int index) const override;
    void Delete(int index) override;
    void Clear() override;
    int IndexOf(const AnsiString& text) const override;
    AnsiString GetText() const override;
    void SetText(const AnsiString& text) override;

private:
    TControl::Impl& control_;
};

}  // namespace vcl
