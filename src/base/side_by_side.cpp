// Pieces of work at once.
//
// The machines this program runs on have two cores or more, and some steps
// of a conversion fall into two halves that share nothing they write: the
// two halves of a large file being read, the hashing of the first and second
// half of the texts.  The second half runs on a thread of its own while this
// thread does the first; anything either half throws (std::bad_alloc) comes
// out here, on the calling thread, after both have ended, so no exception
// ever leaves a thread and none is lost.  When no thread can be started, the
// halves run one after the other: slower, the same result.  Work that falls
// into more parts than two (the ranges of records of a talk table) runs the
// same way, a thread a part.
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "base/base.h"

namespace strandel {

void RunSideBySide(const std::function<void()>& here, const std::function<void()>& there) {
  std::exception_ptr thereFailed;
  std::thread side;
  try {
    side = std::thread([&] {
      try {
        there();
      } catch (...) {
        thereFailed = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    here();
    there();
    return;
  }
  std::exception_ptr hereFailed;
  try {
    here();
  } catch (...) {
    hereFailed = std::current_exception();
  }
  side.join();
  if (hereFailed) std::rethrow_exception(hereFailed);
  if (thereFailed) std::rethrow_exception(thereFailed);
}

void RunInParts(std::size_t parts, const std::function<void(std::size_t part)>& work) {
  if (parts == 0) return;
  std::vector<std::exception_ptr> failed(parts);
  auto run = [&](std::size_t part) {
    try {
      work(part);
    } catch (...) {
      failed[part] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<std::size_t> here;  // the parts no thread could be started for
  threads.reserve(parts - 1);
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      threads.emplace_back(run, part);
    } catch (const std::system_error&) {
      here.push_back(part);
    }
  }
  run(0);
  for (const std::size_t part : here) run(part);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failed) {
    if (failure) std::rethrow_exception(failure);
  }
}

void RunInHalves(std::size_t count, std::size_t sideBySideFrom,
                 const std::function<void(std::size_t from, std::size_t to)>& work) {
  if (count < sideBySideFrom) {
    work(0, count);
    return;
  }
  const std::size_t half = count / 2;
  RunSideBySide([&] { work(0, half); }, [&] { work(half, count); });
}

std::size_t ThreadsFor(std::size_t units, std::size_t perThread, std::size_t most) {
  std::size_t threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (most < threads) threads = most;
  const std::size_t worth = perThread == 0 ? units : units / perThread;
  if (worth < threads) threads = worth;
  return threads == 0 ? 1 : threads;
}

}  // namespace strandel
