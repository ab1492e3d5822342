/*
 * Picks whole normal texts out of a byte stream that may be cut anywhere. Feed collects bytes in
 * pending_, takes what is complete and leaves an unfinished tail for the next call; Finish judges
 * the tail that remains.
 */
#include "testing/load/DeliveryLog.h"

namespace chatload {

std::size_t DeliveryLog::Feed(std::string_view bytes) {
    bytes_ += static_cast<long>(bytes.size());
    if (keep_) stream_.append(bytes);
    pending_.append(bytes);

    std::size_t found = 0, from = 0, keep = pending_.size();
    for (;;) {
        std::size_t at = pending_.find(NormalText::kMarker, from);
        if (at == std::string::npos) {
            // The start of a marker may be the last bytes so far.
            keep = pending_.size() - std::min(pending_.size(), NormalText::kMarker.size() - 1);
            // Never goes back before `from`, or bytes already dealt with would be searched again.
            keep = std::max(keep, from);
            break;
        }
        std::string_view rest = std::string_view(pending_).substr(at);
        if (rest.size() < NormalText::kHeaderSize) {
            keep = at;
            break;
        }
        Delivery delivery;
        std::size_t size = 0;
        if (!NormalText::ReadHeader(rest, delivery, size)) {
            ++broken_;
            // Moves on by one byte only, so a genuine text that starts inside the damaged one is
            // still found.
            from = at + 1;
            continue;
        }
        if (rest.size() < size) {
            keep = at;
            break;
        }
        // The text is composed again from its header and compared byte for byte.
        if (rest.substr(0, size) == NormalText::Compose(delivery.sender, delivery.number, size)) {
            deliveries_.push_back(delivery);
            ++found;
            from = at + size;
        } else {
            ++broken_;
            from = at + 1;
        }
    }
    pending_.erase(0, keep);
    return found;
}

void DeliveryLog::Finish() {
    if (pending_.find(NormalText::kMarker) != std::string::npos) ++broken_;
    pending_.clear();
}

}  // namespace chatload
