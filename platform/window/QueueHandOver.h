// What a thread hands to the main thread through Qt's event queue, made
// visible to ThreadSanitizer. Qt is not built for it, so it cannot see the
// queue's lock, and everything a worker wrote before posting would look
// unordered with the main thread that takes the post. Every post releases one
// token and every take acquires it, as the queue's lock does. Outside a
// ThreadSanitizer build both are nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

#if defined(__SANITIZE_THREAD__)
inline char queueToken;
// Right before posting.
inline void HandingOver() { __tsan_release(&queueToken); }
// First thing when the main thread takes a post.
inline void TakenOver() { __tsan_acquire(&queueToken); }
#else
inline void HandingOver() {}
inline void TakenOver() {}
#endif

}  // namespace platform
