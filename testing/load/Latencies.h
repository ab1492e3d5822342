// Round-trip times of a load run and their percentiles.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace chatload {

class Latencies {
public:
    void Add(double microseconds) {
        values_.push_back(microseconds);
        sorted_ = false;
    }
    std::size_t Count() const { return values_.size(); }
    // The value below which the fraction `p` of them lie (nearest rank).
    double Percentile(double p) {
        if (values_.empty()) return 0;
        if (!sorted_) std::sort(values_.begin(), values_.end());
        sorted_ = true;
        auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values_.size())));
        return values_[std::clamp<std::size_t>(rank, 1, values_.size()) - 1];
    }
    double Max() { return Percentile(1.0); }

private:
    std::vector<double> values_;
    bool sorted_ = true;
};

}  // namespace chatload
