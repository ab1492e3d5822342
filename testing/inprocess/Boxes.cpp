#include <ostream>

#include "protocol/Cp1251.h"
#include "testing/inprocess/Testing.h"

namespace platform::testing {

void PrintTo(const MessageBoxCall& box, std::ostream* out) {
    *out << "{\"" << cp1251::ToUtf8(box.text) << "\", \"" << cp1251::ToUtf8(box.caption) << "\", " << box.flags
         << (box.fromApplication ? ", application}" : "}");
}

}  // namespace platform::testing
