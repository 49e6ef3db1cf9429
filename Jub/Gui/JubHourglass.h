#pragma once
// The hourglass (wait) cursor for the life of the object: commands show it while they run and the
// previous cursor comes back on every path, exceptions included.

class TJubHourglass {
public:
    TJubHourglass();
    ~TJubHourglass();
    TJubHourglass(const TJubHourglass&) = delete;
    TJubHourglass& operator=(const TJubHourglass&) = delete;

private:
    bool FShown;
};
