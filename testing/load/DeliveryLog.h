// What one well-behaved client received of the normal texts, in order, read
// from its byte stream whatever else the stream holds (notices, lists,
// other clients' texts) and however the kernel cut or joined it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testing/load/NormalText.h"

namespace chatload {

class DeliveryLog {
public:
    // Takes the next received bytes; the number of whole normal texts found.
    std::size_t Feed(std::string_view bytes);
    // The stream has ended: a text begun and not completed counts as broken.
    void Finish();

    const std::vector<Delivery>& Deliveries() const { return deliveries_; }
    // Texts that began as normal ones and were not whole (cut, or mixed with another message).
    long Broken() const { return broken_; }
    long Bytes() const { return bytes_; }
    // The stream as received, when asked to keep it.
    void KeepStream() { keep_ = true; }
    const std::string& Stream() const { return stream_; }

private:
    std::string pending_;  // bytes not yet read as texts
    std::vector<Delivery> deliveries_;
    long broken_ = 0, bytes_ = 0;
    bool keep_ = false;
    std::string stream_;
};

}  // namespace chatload
