// The producer run ahead on its own thread: the reader gets every chunk in order, the
// producer's error after the chunks made before it, and a reader that stops early does not wait
// for the rest.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "xlsx/chunk_prefetch.h"

namespace brelix::xlsx {
namespace {

// Gives "0", "1", ... "count-1" as chunks with an empty chunk after each odd one (which the
// reader never sees), then ends, or fails when fail is set.
ChunkProducer Counting(int count, bool fail, std::atomic<int>* produced = nullptr) {
  return [n = 0, gap = false, count, fail, produced](std::string& out) mutable {
    if (gap) {
      gap = false;
      return true;
    }
    if (n == count) {
      if (fail) throw std::runtime_error("producer failed");
      return false;
    }
    if (produced) ++*produced;
    gap = n % 2 == 1;
    out += std::to_string(n++);
    return true;
  };
}

std::string ReadAll(ChunkPrefetch& prefetch) {
  std::string all, chunk;
  while (prefetch.Next(chunk)) all += chunk + ",";
  return all;
}

TEST(ChunkPrefetch, GivesEveryChunkInOrderAtEveryDepth) {
  for (const std::size_t depth : {1u, 2u, 8u}) {
    ChunkPrefetch prefetch(Counting(200, false), depth);
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += std::to_string(i) + ",";
    EXPECT_EQ(ReadAll(prefetch), expected) << "depth " << depth;
    std::string chunk = "left over";
    EXPECT_FALSE(prefetch.Next(chunk));
    EXPECT_TRUE(chunk.empty());
  }
}

TEST(ChunkPrefetch, ProducerErrorComesAfterItsChunks) {
  ChunkPrefetch prefetch(Counting(3, true));
  std::string all, chunk;
  try {
    while (prefetch.Next(chunk)) all += chunk + ",";
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "producer failed");
  }
  EXPECT_EQ(all, "0,1,2,");
}

TEST(ChunkPrefetch, StopsEarlyWithoutProducingTheRest) {
  std::atomic<int> produced = 0;
  {
    ChunkPrefetch prefetch(Counting(1'000'000, false, &produced), 2);
    std::string chunk;
    ASSERT_TRUE(prefetch.Next(chunk));
    EXPECT_EQ(chunk, "0");
  }
  EXPECT_LT(produced.load(), 10);
}

TEST(ChunkPrefetch, UnreadProducerNeverStarts) {
  std::atomic<int> produced = 0;
  { ChunkPrefetch prefetch(Counting(5, false, &produced)); }
  EXPECT_EQ(produced.load(), 0);
}

}  // namespace
}  // namespace brelix::xlsx
