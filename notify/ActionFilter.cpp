/*
 * Lets the default action through only for an id that is held, along with the token last stored
 * for it.
 */
#include "notify/ActionFilter.h"

#include <utility>

namespace notify {

void ActionFilter::Hold(Kind kind, std::uint32_t id) { (kind == Kind::Chat ? chat_ : lost_) = id; }

void ActionFilter::Clear() { *this = ActionFilter(); }

void ActionFilter::Token(std::uint32_t id, std::string token) {
    if (!Holds(id)) return;
    tokenFor_ = id;
    token_ = std::move(token);
}

std::optional<std::string> ActionFilter::Invoked(std::uint32_t id, std::string_view action) {
    // Every call spends the token, even a refused one: after Token(7, t), Invoked(8, ...) drops t,
    // and a later Invoked(7, ...) gives at most an empty string.
    std::string token = std::exchange(token_, {});
    if (std::exchange(tokenFor_, 0) != id) token.clear();
    if (action != kDefaultAction || !Holds(id)) return std::nullopt;
    return token;
}

}  // namespace notify
