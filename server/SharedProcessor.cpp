/*
 * Asks the system to keep joining threads on one processor, picked when the member count rises
 * from zero.
 */
#include "server/SharedProcessor.h"

#include "locks/MutexLock.h"

using namespace win;

void SharedProcessor::Join() {
    DWORD processor;
    {
        locks::MutexLock lock(mutex_);
        if (members_++ == 0) processor_ = GetCurrentProcessorNumber();
        processor = processor_;
    }
    // One bit per processor: number 3 gives mask 8.
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR(1) << processor);
}

void SharedProcessor::Leave() {
    locks::MutexLock lock(mutex_);
    --members_;
}
