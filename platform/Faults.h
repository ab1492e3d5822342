// The failures that tests ask for (platform/Testing.h), consulted by the
// calls whose failure paths the programs handle.
#pragma once

#include <optional>

#include "platform/Testing.h"

namespace platform {

class Faults {
public:
    // True when this call is to fail; `errorCode` then holds the code asked for.
    static bool Take(testing::Call call, int& errorCode);
    // The version the next WSAStartup reports instead of the one asked for.
    static std::optional<win::WORD> TakeGrantedVersion();
};

}  // namespace platform
