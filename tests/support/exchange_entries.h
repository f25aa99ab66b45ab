// An exchange entry made in one line for the tests of the exchange formats
// and of the commands over them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "exchange/exchange.h"

namespace strandel::test {

inline ExchangeEntry ExchangeEntryOf(std::uint32_t id, std::u16string source, std::u16string target = u"",
                                     bool translated = false) {
  ExchangeEntry entry;
  entry.id = id;
  entry.source = std::move(source);
  entry.target = std::move(target);
  entry.translated = translated;
  return entry;
}

// A string's bytes as a reader takes them.
inline const std::uint8_t* BytesOf(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Code units as numbers ("104.105."), so that a failed comparison shows
// every unit, a U+0000 or a lone surrogate too.
inline std::string Units(const std::u16string& text) {
  std::string out;
  for (const char16_t unit : text) out += std::to_string(static_cast<unsigned>(unit)) + ".";
  return out;
}

// Every field of two entries the same (poLines aside: a view into a file).
inline void ExpectSameEntry(const ExchangeEntry& a, const ExchangeEntry& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_TRUE(a.source == b.source);
  EXPECT_EQ(a.hasSource, b.hasSource);
  EXPECT_TRUE(a.target == b.target);
  EXPECT_EQ(a.translated, b.translated);
  EXPECT_EQ(a.fuzzy, b.fuzzy);
  EXPECT_EQ(a.obsolete, b.obsolete);
  EXPECT_TRUE(a.previousSource == b.previousSource);
  EXPECT_EQ(a.hasPreviousSource, b.hasPreviousSource);
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(a.comments, b.comments);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.targetInPoLines, b.targetInPoLines);
}

inline void ExpectEntriesAsRead(std::span<const ExchangeEntry> got, std::span<const ExchangeEntry> want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    ExpectSameEntry(got[i], want[i]);
  }
}

// An EntryTaker that keeps every piece it is given (from any thread) and
// checks that each is taken once; entries() puts them together in order.
class CollectingTaker final : public EntryTaker {
 public:
  void Take(std::size_t piece, std::span<ExchangeEntry> entries) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ExchangeEntry>& kept = pieces_[piece];
    if (taken_.count(piece) != 0) twice_ = true;
    taken_[piece] = true;
    for (ExchangeEntry& entry : entries) kept.push_back(std::move(entry));
  }
  void Restart() override {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.clear();
    taken_.clear();
    ++restarts_;
  }
  // The pieces' entries in order; a piece missing in the numbering or
  // taken twice fails the test.
  std::vector<ExchangeEntry> entries() const {
    std::vector<ExchangeEntry> all;
    std::size_t next = 0;
    for (const auto& [piece, entries] : pieces_) {
      EXPECT_EQ(piece, next) << "a piece missing before piece " << piece;
      next = piece + 1;
      all.insert(all.end(), entries.begin(), entries.end());
    }
    EXPECT_FALSE(twice_) << "a piece taken twice";
    return all;
  }
  std::size_t pieces() const { return pieces_.size(); }
  std::size_t restarts() const { return restarts_; }

 private:
  std::mutex mutex_;
  std::map<std::size_t, std::vector<ExchangeEntry>> pieces_;
  std::map<std::size_t, bool> taken_;
  bool twice_ = false;
  std::size_t restarts_ = 0;
};

}  // namespace strandel::test
