#include "core/hash_thread.hpp"

#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "support/byte_pattern.hpp"

namespace velmora::hash_thread::hash_thread_test {
namespace {

std::string sha256_hex(std::string_view bytes) { return crypto::to_hex(*crypto::sha256(bytes)); }

// Streams of every length around the block size, given in uneven pieces: the digest is that
// of the whole stream, and the sink sees every byte once, in order.
TEST(HashThread, HashesAndPassesOnTheWholeStreamInOrder) {
  const std::size_t sizes[] = {0, 1, kBlockBytes - 1, kBlockBytes, kBlockBytes + 1,
                               3 * kBlockBytes + 4097};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string bytes = testing::byte_pattern(size);
    std::string seen;
    auto hasher = HashThread::start([&seen](std::string_view block) -> Result<void> {
      seen.append(block);
      return {};
    });
    ASSERT_TRUE(hasher.has_value());
    for (std::size_t at = 0, piece = 1; at < size; at += piece, piece = piece * 7 % 300007 + 1)
      ASSERT_TRUE((*hasher)->add(std::string_view(bytes).substr(at, piece)).has_value());
    auto digest = (*hasher)->finish();
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, sha256_hex(bytes));
    EXPECT_TRUE(seen == bytes);
  }
}

// A failing sink ends the stream: its error comes back from a later `add` or from `finish`,
// and nothing after the failed block reaches the sink.
TEST(HashThread, ASinkErrorIsReportedAndStopsTheStream) {
  int calls = 0;
  auto hasher = HashThread::start([&calls](std::string_view) -> Result<void> {
    ++calls;
    return fail(CliError("disk_full", "no room", 400, ExitKind::kInput));
  });
  ASSERT_TRUE(hasher.has_value());
  std::string block(kBlockBytes, 'x');
  Result<void> added;
  for (int i = 0; i < 4 && added; ++i) added = (*hasher)->add(block);
  auto digest = (*hasher)->finish();
  ASSERT_FALSE(digest.has_value());
  EXPECT_EQ(digest.error().code, "disk_full");
  if (!added) { EXPECT_EQ(added.error().code, "disk_full"); }
  EXPECT_EQ(calls, 1);
}

// Dropped without `finish` (a failed download): the thread is stopped and joined.
TEST(HashThread, CanBeDroppedMidStream) {
  auto hasher = HashThread::start();
  ASSERT_TRUE(hasher.has_value());
  ASSERT_TRUE((*hasher)->add(std::string(kBlockBytes * 2 + 5, 'y')).has_value());
  hasher->reset();
}

}  // namespace
}  // namespace velmora::hash_thread::hash_thread_test
