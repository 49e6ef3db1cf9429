#pragma once
// Thread priorities: the one step below normal that the program's background threads run at.

namespace Win {

// Puts the calling thread alone one step below normal (nice 1). Further down would cost the
// window more than it spares it: a background thread that a busy machine preempts inside an engine
// call keeps the catalog's locks, which the window's thread waits for, the longer off its
// processor the lower its weight (with a 4 ms tick, about 12 ms at nice 5 for each busy thread
// beside it, 5 ms at nice 1). A thread already lower stays where it is.
void SetThreadBelowNormal();

// The calling thread's own nice value (0 when it cannot be read).
int ThreadNice();

}  // namespace Win
