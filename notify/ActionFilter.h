// Which clicks on notifications the client acts on: an action on one of its
// own notifications, shown since the window was last active, with the
// activation token that the service sent for that very notification just
// before. Plain logic; the caller has made sure that the notification
// service sent them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace notify {

// The action that a click on the notification itself invokes.
inline constexpr std::string_view kDefaultAction = "default";

class ActionFilter {
public:
    enum class Kind { Chat, Lost };

    // A notification of ours is shown under `id`; it takes the place of the
    // one of its kind before.
    void Hold(Kind kind, std::uint32_t id);
    // The window became active: nothing shown before counts any more.
    void Clear();
    // The service's ActivationToken: kept for the next action, if the
    // notification is ours.
    void Token(std::uint32_t id, std::string token);
    // The service's ActionInvoked. When the client is to act (the default
    // action on a notification of ours): the token to activate with, empty when none came
    // for it. A kept token goes with the next action in any case: a token
    // serves one activation at most.
    std::optional<std::string> Invoked(std::uint32_t id, std::string_view action);

private:
    bool Holds(std::uint32_t id) const { return id != 0 && (id == chat_ || id == lost_); }

    std::uint32_t chat_ = 0, lost_ = 0;
    std::uint32_t tokenFor_ = 0;
    std::string token_;
};

}  // namespace notify
