// Work in two halves on two threads: both run, and an exception of either
// reaches the caller; text made in blocks on threads and put in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/base.h"
#include "support/test_support.h"

namespace strandel::test {
namespace {

TEST(RunSideBySide, RunsBothHalvesAtOnce) {
  // Each half waits for the other to have started: were they run one after
  // the other, the first would wait forever (the test's timeout would fail it).
  std::atomic<int> started{0};
  int here = 0, there = 0;
  auto half = [&](int& result, int value) {
    started.fetch_add(1);
    while (started.load() < 2) std::this_thread::yield();
    result = value;
  };
  RunSideBySide([&] { half(here, 1); }, [&] { half(there, 2); });
  EXPECT_EQ(here, 1);
  EXPECT_EQ(there, 2);
}

TEST(RunSideBySide, AnExceptionOfEitherHalfComesOutAfterBothEnded) {
  struct Case {
    const char* name;
    bool hereThrows, thereThrows;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"this thread's half", true, false, "here"},
      {"the other thread's half", false, true, "there"},
      {"both: this thread's first", true, true, "here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool hereEnded = false, thereEnded = false;
    std::string caught;
    try {
      RunSideBySide(
          [&] {
            hereEnded = true;
            if (c.hereThrows) throw std::runtime_error("here");
          },
          [&] {
            thereEnded = true;
            if (c.thereThrows) throw std::runtime_error("there");
          });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    EXPECT_EQ(caught, c.expected);
    EXPECT_TRUE(hereEnded);
    EXPECT_TRUE(thereEnded);
  }
}

TEST(RunInParts, RunsEveryPartAtOnce) {
  // Each part waits for all to have started: any two run one after the
  // other would wait forever.
  for (const std::size_t parts : {1u, 2u, 5u}) {
    std::atomic<std::size_t> started{0};
    std::vector<int> ran(parts, 0);
    RunInParts(parts, [&](std::size_t part) {
      started.fetch_add(1);
      while (started.load() < parts) std::this_thread::yield();
      ran[part] += 1;
    });
    EXPECT_EQ(ran, std::vector<int>(parts, 1)) << parts;
  }
  RunInParts(0, [](std::size_t) { ADD_FAILURE() << "no part to run"; });
}

TEST(RunInParts, TheExceptionOfTheLowestPartComesOutAfterAllEnded) {
  std::vector<int> ended(4, 0);
  std::string caught;
  try {
    RunInParts(4, [&](std::size_t part) {
      ended[part] = 1;
      if (part == 2 || part == 3) throw std::runtime_error("part " + std::to_string(part));
    });
  } catch (const std::runtime_error& e) {
    caught = e.what();
  }
  EXPECT_EQ(caught, "part 2");
  EXPECT_EQ(ended, std::vector<int>(4, 1));
}

// The text of items [begin, end): "<i>;" each, so that every item and its
// place show in what is put.
void ItemsText(std::size_t begin, std::size_t end, std::string& text) {
  for (std::size_t i = begin; i < end; ++i) text += std::to_string(i) + ";";
}
void ItemsBlock(std::size_t, std::size_t begin, std::size_t end, std::string& text, Warnings&) {
  ItemsText(begin, end, text);
}

TEST(FormatInBlocks, PutsTheBlocksOfOnePassInOrder) {
  for (const std::size_t count : {0u, 1u, 7u, 1000u}) {
    for (const std::size_t perBlock : {1u, 3u, 1000u, 5000u}) {
      for (const std::size_t threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(testing::Message() << count << " items, " << perBlock << " a block, " << threads << " threads");
        std::vector<std::string> expected;
        for (std::size_t begin = 0; begin < count; begin += perBlock) {
          expected.emplace_back();
          ItemsText(begin, std::min(count, begin + perBlock), expected.back());
        }
        // Each block also warns once, naming its first item: the warnings
        // come out in the blocks' order, each with its own block's text.
        std::atomic<bool> workerInRange{true};
        const auto format = [&](std::size_t worker, std::size_t begin, std::size_t end, std::string& text,
                                Warnings& warnings) {
          if (worker >= threads || !text.empty() || warnings.size() != 0) workerInRange = false;
          ItemsText(begin, end, text);
          warnings.Add("block", "from " + std::to_string(begin));
        };
        std::vector<std::string> put;
        std::vector<std::string> warned;
        const bool done = FormatInBlocks(count, perBlock, threads, format, [&](std::string& text, Warnings& warnings) {
          put.push_back(text);
          for (std::string& line : warnings.TakeLines()) warned.push_back(line + " of " + text);
          return true;
        });
        EXPECT_TRUE(done);
        EXPECT_TRUE(workerInRange) << "a worker number past the threads, or a block given text or warnings";
        EXPECT_EQ(put, expected);
        ASSERT_EQ(warned.size(), expected.size());
        for (std::size_t b = 0; b < expected.size(); ++b) {
          EXPECT_NE(warned[b].find("from " + std::to_string(b * perBlock) + " of " + expected[b]), std::string::npos)
              << warned[b];
        }
      }
    }
  }
}

TEST(FormatInBlocks, StopsAtThePutThatFails) {
  for (const std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::vector<std::string> put;
    const bool done = FormatInBlocks(100, 3, threads, ItemsBlock, [&](std::string& text, Warnings&) {
      put.push_back(text);
      return put.size() < 5;  // the fifth block fails
    });
    EXPECT_FALSE(done);
    ASSERT_EQ(put.size(), 5u);
    EXPECT_EQ(put[4], "12;13;14;");
  }
}

TEST(FormatInBlocks, AnExceptionOfAThreadComesOutHere) {
  for (const std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::size_t blocksPut = 0;
    auto format = [](std::size_t, std::size_t begin, std::size_t end, std::string& text, Warnings&) {
      if (begin == 30) throw std::runtime_error("block 10");
      ItemsText(begin, end, text);
    };
    try {
      FormatInBlocks(100, 3, threads, format, [&](std::string&, Warnings&) {
        ++blocksPut;
        return true;
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "block 10");
    }
    EXPECT_LE(blocksPut, 10u);  // none from the failed block on
  }
}

TEST(ThreadsFor, BoundedByTheWorkTheLimitAndTheCores) {
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  struct Case {
    std::size_t units, perThread, most, expected;
  };
  const std::vector<Case> cases = {
      {0, 100, 8, 1},                                 // no work: one thread all the same
      {99, 100, 8, 1},                                // less than one thread's worth
      {300, 100, 8, std::min<std::size_t>(3, cores)}, // three threads' worth
      {1000000, 100, 4, std::min<std::size_t>(4, cores)},
      {1000000, 100, 0, 1},
      {5, 0, 2, std::min<std::size_t>(2, cores)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThreadsFor(c.units, c.perThread, c.most), c.expected) << c.units << " " << c.perThread << " " << c.most;
  }
}

}  // namespace
}  // namespace strandel::test
