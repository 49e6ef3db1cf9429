#pragma once
// What the word-index drain asks of whoever runs it: whether to stop, where to report progress,
// and how much memory is free. The index engine provides it; the drain needs nothing else of it.

#include <cstdint>

class TAppWordDrainControl {
public:
    // Raises the runner's stop exception once a stop was requested.
    virtual void CheckStop() const = 0;
    // Reports progress: 1 for each step of work, 0 when the drain ends.
    virtual void Progress(int Value) = 0;
    // Free physical memory in bytes: a batch grows past its size only while there is enough.
    virtual uint64_t FreePhysicalMemory() const = 0;

protected:
    ~TAppWordDrainControl() = default;
};
