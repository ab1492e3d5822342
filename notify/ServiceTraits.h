// What a notification service does on a click, read from its
// GetServerInformation answer. Plain logic.
#pragma once

#include <string_view>

namespace notify {

// GNOME Shell before 44 hands over no activation token with a click, so a
// program cannot bring its own window forward; on a notification without a
// default action, though, the shell activates the sender's application
// itself. True for such a service: its notifications are to carry no default
// action. `name` and `version` are the answer's first and third fields.
bool ActivatesSenderItself(std::string_view name, std::string_view version);

}  // namespace notify
