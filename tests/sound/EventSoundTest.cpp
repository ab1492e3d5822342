#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sound/EventSound.h"

namespace {

using Clock = std::chrono::steady_clock;

// A sound server that takes the connection and never answers: connecting to
// it waits for as long as the client library is willing to.
class SilentServer {
public:
    SilentServer() : path_("/tmp/halvern-silent-sound-" + std::to_string(getpid())) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        unlink(path_.c_str());
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(fd_, 8), 0);
    }
    ~SilentServer() {
        close(fd_);
        unlink(path_.c_str());
    }
    std::string Address() const { return "unix:" + path_; }

private:
    std::string path_;
    int fd_ = -1;
};

TEST(EventSound, PlayNeverWaitsForTheSoundServer) {
    SilentServer server;
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    auto play = [] {
        for (int i = 0; i < 3; ++i) {
            const Clock::time_point start = Clock::now();
            sound::Play("message-new-instant", "test");
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
        }
    };
    std::thread other(play);
    play();
    other.join();
    // The player is meanwhile stuck connecting; the callers never were.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace
