// Work in two halves on two threads, or in parts on several.
#pragma once

#include <cstddef>
#include <functional>

namespace strandel {

// Runs `here` on this thread and `there` on a second one at the same time,
// and returns when both have ended.  The two must not write to the same
// memory.  An exception thrown by either is rethrown here once both have
// ended (that of `here` first); without a second thread they run one after
// the other.
void RunSideBySide(const std::function<void()>& here, const std::function<void()>& there);

// Runs work(from, to) over the range [0, count): from `sideBySideFrom` on as
// its two halves side by side (RunSideBySide), below it in one call.
void RunInHalves(std::size_t count, std::size_t sideBySideFrom,
                 const std::function<void(std::size_t from, std::size_t to)>& work);

// Runs work(0) to work(parts - 1) at the same time, work(0) on this thread
// and each other part on a thread of its own, and returns when all have
// ended.  The parts must not write to the same memory.  An exception thrown
// by any part is rethrown here once all have ended (that of the lowest part
// first); a part whose thread cannot be started runs on this thread after
// work(0).  The caller bounds `parts` (ThreadsFor).
void RunOnThreads(std::size_t parts, const std::function<void(std::size_t part)>& work);

// How many threads a piece of work of `units` is worth when each thread
// should have at least `perThread` of them: at most the cores the system
// has (std::thread::hardware_concurrency, 1 when it cannot tell) and at
// most `most`, at least 1.
std::size_t ThreadsFor(std::size_t units, std::size_t perThread, std::size_t most);

}  // namespace strandel
