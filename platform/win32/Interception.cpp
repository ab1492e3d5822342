/*
 * Keeps the installed interceptor in one atomic pointer, without owning it, so threads need no
 * lock.
 */
#include "platform/win32/Interception.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<Interceptor*> installed{nullptr};

}  // namespace

void Intercept(Interceptor* interceptor) { installed.store(interceptor); }

Interceptor* CurrentInterceptor() { return installed.load(); }

}  // namespace platform
