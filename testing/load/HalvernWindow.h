// Halvern as its operator starts it: the program of the build tree shows its
// window on a virtual display and gets a click on "Запустить сервер".
#pragma once

#include <string>

#include "testing/load/LoadTesting.h"

namespace chatload {

// `binDir` holds Halvern and the xwin tool; display numbers from `firstDisplay` on are tried.
platform::testing::DisplayedServer::Options HalvernWindow(const std::string& binDir, const std::string& logPath,
                                                          int firstDisplay);

}  // namespace chatload
