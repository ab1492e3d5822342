// An edit box holds what an 8-bit box would: a character that Windows-1251
// lacks becomes '?' as soon as it is typed, pasted or committed by an input
// method, not silently when the text is read.
#pragma once

#include <QValidator>

namespace vcl {

class AnsiValidator : public QValidator {
public:
    explicit AnsiValidator(QObject* parent);
    State validate(QString& input, int& position) const override;
};

}  // namespace vcl
