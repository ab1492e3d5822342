#include "notify/ServiceTraits.h"

#include <charconv>

namespace notify {

namespace {
// The first GNOME Shell that sends ActivationToken before ActionInvoked.
constexpr int kFirstShellWithTokens = 44;
}  // namespace

bool ActivatesSenderItself(std::string_view name, std::string_view version) {
    if (name != "gnome-shell") return false;
    int major = 0;
    const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), major);
    // A version that cannot be read is no old shell's: keep the default action.
    if (error != std::errc() || end == version.data()) return false;
    return major < kFirstShellWithTokens;
}

}  // namespace notify
