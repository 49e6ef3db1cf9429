#pragma once
// A set of message index numbers whose highest index is fixed when it is made: what the extended
// reads of the cross-reference and shortcut files fill. The word index's posting bitmap is one.

#include <cstdint>
#include <functional>
#include <memory>

class TDbIndexBitmap {
public:
    virtual ~TDbIndexBitmap() = default;
    virtual uint32_t HighestIndex() const = 0;
    // `index` is 1 .. HighestIndex().
    virtual void Include(uint32_t index) = 0;
};

using TDbIndexBitmapFactory = std::function<std::unique_ptr<TDbIndexBitmap>(uint32_t highestIndex)>;
