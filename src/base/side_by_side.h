// Work in two halves, or in parts, on threads of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/warnings.h"

namespace strandel {

// Runs `here` on this thread and `there` on a second one at the same time,
// and returns when both have ended.  The two must not write to the same
// memory.  An exception thrown by either is rethrown here once both have
// ended (that of `here` first); without a second thread they run one after
// the other.
void RunSideBySide(const std::function<void()>& here, const std::function<void()>& there);

// Runs work(0), ..., work(parts - 1) at the same time: the first on this
// thread, each other on a thread of its own; returns when all have ended.
// The parts must not write to the same memory.  The first exception thrown
// (by part number) is rethrown here once all have ended; parts whose thread
// cannot be started run on this thread after the first.
void RunInParts(std::size_t parts, const std::function<void(std::size_t part)>& work);

// Runs work(from, to) over the range [0, count): from `sideBySideFrom` on as
// its two halves side by side (RunSideBySide), below it in one call.
void RunInHalves(std::size_t count, std::size_t sideBySideFrom,
                 const std::function<void(std::size_t from, std::size_t to)>& work);

// Text made in blocks on threads and put out in order: the items [0, count)
// cut into blocks of `perBlock` (at least 1), each block's text and
// warnings made by format(worker, begin, end, text, warnings) on one of
// `threads` threads (`worker` its number, 0 to threads - 1; `text` empty and
// `warnings` holding none), and each block's text and warnings given to
// put(text, warnings) on this thread, block after block, as soon as it and
// every block before it are made.  The texts and warnings put are those of
// one pass over the items.  At most two blocks a thread are held at once.
// Once put answers false, no further block is put and the answer is false.
// With one thread, or when no thread can be started, the blocks are made on
// this thread (worker 0), each put as it is made.  The first exception
// thrown (by format or put) is rethrown here once every thread has ended.
using BlockFormat = std::function<void(std::size_t worker, std::size_t begin, std::size_t end, std::string& text,
                                       Warnings& warnings)>;
using BlockPut = std::function<bool(std::string& text, Warnings& warnings)>;
bool FormatInBlocks(std::size_t count, std::size_t perBlock, std::size_t threads, const BlockFormat& format,
                    const BlockPut& put);

// How many threads a piece of work of `units` is worth when each thread
// should have at least `perThread` of them: at most the cores the system
// has (std::thread::hardware_concurrency, 1 when it cannot tell) and at
// most `most`, at least 1.
std::size_t ThreadsFor(std::size_t units, std::size_t perThread, std::size_t most);

}  // namespace strandel
