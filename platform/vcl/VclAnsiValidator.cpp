/*
 * Rewrites what is entered, in place, and accepts the result, so no input is ever refused.
 */
#include "VclAnsiValidator.h"

#include "VclText.h"

namespace vcl {

AnsiValidator::AnsiValidator(QObject* parent) : QValidator(parent) {}

QValidator::State AnsiValidator::validate(QString& input, int& position) const {
    input = platform::text::Representable(input, &position);
    return Acceptable;
}

}  // namespace vcl
