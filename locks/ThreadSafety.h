// The annotations of clang's thread-safety analysis (-Wthread-safety): which
// lock guards a value, which a function needs held, the order of locks. The
// compiler checks them in the clang build of the test command; under any other
// compiler they expand to nothing.
#pragma once

#if defined(__clang__)
#define CHAT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CHAT_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) CHAT_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their life.
#define SCOPED_CAPABILITY CHAT_THREAD_ANNOTATION(scoped_lockable)
// A value read or written only while the lock is held.
#define GUARDED_BY(lock) CHAT_THREAD_ANNOTATION(guarded_by(lock))
// What a pointer points to, read or written only while the lock is held.
#define PT_GUARDED_BY(lock) CHAT_THREAD_ANNOTATION(pt_guarded_by(lock))
// The lock order: this lock is taken only after (before) the ones named.
#define ACQUIRED_AFTER(...) CHAT_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) CHAT_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
// A function called with the locks held, which it leaves held.
#define REQUIRES(...) CHAT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes (lets go of) the locks and returns with them held (free).
#define ACQUIRE(...) CHAT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) CHAT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes the lock itself, so it must not be held by the caller.
#define EXCLUDES(...) CHAT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that returns a reference to the lock named.
#define RETURN_CAPABILITY(x) CHAT_THREAD_ANNOTATION(lock_returned(x))
// The analysis does not follow this function: the few bodies that implement
// the locks themselves, or hand a lock over in a way it cannot see.
#define NO_THREAD_SAFETY_ANALYSIS CHAT_THREAD_ANNOTATION(no_thread_safety_analysis)
