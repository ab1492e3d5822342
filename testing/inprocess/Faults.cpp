// The switchboard behind FailNext, GrantVersion and SetMessageBoxPresenter:
// installed into the layer's interception seam the first time a test sets
// anything, and never destroyed, since worker threads may still call in
// while a test program ends.
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "testing/inprocess/Testing.h"

namespace platform::testing {
namespace {

class Switchboard final : public Interceptor {
public:
    bool Fails(Call call, int& errorCode) override {
        std::lock_guard lock(mutex_);
        auto it = failures_.find(call);
        if (it == failures_.end()) return false;
        errorCode = it->second.errorCode;
        if (--it->second.times <= 0) failures_.erase(it);
        return true;
    }

    bool ReportsVersion(win::WORD& version) override {
        std::lock_guard lock(mutex_);
        if (!version_) return false;
        version = *std::exchange(version_, std::nullopt);
        return true;
    }

    bool Answers(const MessageBoxRequest& box, int& answer) override {
        MessageBoxPresenter present;
        {
            std::lock_guard lock(mutex_);
            present = presenter_;
        }
        if (!present) return false;
        // Outside the lock: a presenter may wait for the main thread, which may ask for a box too.
        answer = present({box.text, box.caption, box.flags, box.fromApplication});
        return true;
    }

    void FailNext(Call call, int errorCode, int times) {
        std::lock_guard lock(mutex_);
        if (times <= 0)
            failures_.erase(call);
        else
            failures_[call] = {errorCode, times};
    }
    void GrantVersion(win::WORD version) {
        std::lock_guard lock(mutex_);
        version_ = version;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        failures_.clear();
        version_.reset();
    }
    void SetPresenter(MessageBoxPresenter presenter) {
        std::lock_guard lock(mutex_);
        presenter_ = std::move(presenter);
    }

private:
    struct Pending {
        int errorCode = 0;
        int times = 0;
    };
    std::mutex mutex_;
    std::map<Call, Pending> failures_;
    std::optional<win::WORD> version_;
    MessageBoxPresenter presenter_;
};

Switchboard& Board() {
    static Switchboard& board = [] () -> Switchboard& {
        auto* installed = new Switchboard;
        Intercept(installed);
        return *installed;
    }();
    return board;
}

}  // namespace

void FailNext(Call call, int errorCode, int times) { Board().FailNext(call, errorCode, times); }

void GrantVersion(win::WORD version) { Board().GrantVersion(version); }

void ClearFaults() { Board().Clear(); }

void SetMessageBoxPresenter(MessageBoxPresenter presenter) { Board().SetPresenter(std::move(presenter)); }

}  // namespace platform::testing
