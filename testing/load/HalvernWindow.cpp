/*
 * Describes to DisplayedServer how to start this program and where to click, with the program and
 * the window tool taken from the same directory.
 */
#include "testing/load/HalvernWindow.h"

#include "protocol/ChatMessage.h"

namespace chatload {

platform::testing::DisplayedServer::Options HalvernWindow(const std::string& binDir, const std::string& logPath,
                                                          int firstDisplay) {
    platform::testing::DisplayedServer::Options options;
    options.program = binDir + "/Halvern";
    options.windowTool = binDir + "/xwin";
    options.windowTitle = "Сервер";
    // The middle of Button1 (16, 16, 217 x 25 in the window).
    options.buttonX = 16 + 217 / 2;
    // Integer division makes the point (16 + 108, 16 + 12) = (124, 28).
    options.buttonY = 16 + 25 / 2;
    options.port = chat::SERVER_PORT;
    // Ten numbers: a first display of 90 gives 90 to 99.
    for (int display = firstDisplay; display < firstDisplay + 10; ++display) options.displays.push_back(display);
    options.logPath = logPath;
    return options;
}

}  // namespace chatload
