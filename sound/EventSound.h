// Event sounds of the desktop's sound theme (freedesktop naming), played
// through libcanberra on the session's PulseAudio-compatible sound server.
//
// Contract:
// - Play never waits: the sound server is reached on a thread of the
//   module's own, made at the first call and kept for the process's life,
//   with its one libcanberra context.
// - Without a sound server, the backend or the theme's file, nothing is heard
//   and nothing is reported; ALSA is never opened directly.
// - Any thread.
#pragma once

#include <string>

namespace sound {

// Plays the theme's sound `eventId` (e.g. "message-new-instant");
// `description` is what a sound server's volume control shows for it (UTF-8).
void Play(std::string eventId, std::string description);

}  // namespace sound
