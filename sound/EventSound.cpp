#include "sound/EventSound.h"

#include <canberra.h>

#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

#include "locks/Mutex.h"
#include "locks/MutexLock.h"

namespace sound {

namespace {

struct Request {
    std::string eventId, description;
};

// The requests waiting for the sound thread. Never destroyed: the thread is
// detached and may still wait on it while the process exits.
class Player {
public:
    void Add(Request request) {
        {
            locks::MutexLock lock(mutex_);
            waiting_.push_back(std::move(request));
            if (!started_) {
                started_ = true;
                std::thread([this] { Run(); }).detach();
            }
        }
        wake_.notify_one();
    }

private:
    Request Next() {
        locks::MutexLock lock(mutex_);
        wake_.wait(lock.Native(), [this]() REQUIRES(mutex_) { return !waiting_.empty(); });
        Request request = std::move(waiting_.front());
        waiting_.pop_front();
        return request;
    }

    void Run() {
        ca_context* context = nullptr;
        for (;;) {
            Request request = Next();
            if (context == nullptr && !Open(&context)) continue;
            ca_context_play(context, 0, CA_PROP_EVENT_ID, request.eventId.c_str(), CA_PROP_EVENT_DESCRIPTION,
                            request.description.c_str(), nullptr);
        }
    }

    // The PulseAudio backend only (PipeWire answers it too): libcanberra's
    // ALSA fallback would write alsa-lib's complaints to stderr where there is
    // no card, and bypass the server's per-application volume.
    static bool Open(ca_context** context) {
        if (ca_context_create(context) != CA_SUCCESS) {
            *context = nullptr;
            return false;
        }
        if (ca_context_set_driver(*context, "pulse") == CA_SUCCESS && ca_context_open(*context) == CA_SUCCESS)
            return true;
        ca_context_destroy(*context);
        *context = nullptr;
        return false;
    }

    locks::Mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> waiting_ GUARDED_BY(mutex_);
    bool started_ GUARDED_BY(mutex_) = false;
};

Player& ThePlayer() {
    static Player* player = new Player;
    return *player;
}

}  // namespace

void Play(std::string eventId, std::string description) {
    ThePlayer().Add(Request{std::move(eventId), std::move(description)});
}

}  // namespace sound
