// A load client comes in as a well-behaved client does: it registers and
// waits for its own user list.
#pragma once

#include <chrono>
#include <string>

#include "testing/load/LoadTesting.h"

namespace chatload {

// Sends the registration of `name` and reads until its own user list (the
// one whose last name is `name`) has come: true then. False once the server
// turns it away as full, the connection ends or the time is up. Everything
// received is appended to `stream`.
bool Register(platform::testing::LoadSocket& socket, const std::string& name, std::string& stream,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace chatload
