#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/crypto.hpp"
#include "core/error.hpp"

// SHA-256 of a stream of bytes computed on a thread of its own, so that hashing overlaps the
// work of the thread that hands the bytes over (receiving a download). Each block, once
// hashed, may also be passed on in order to a sink (written to the download's file) on the
// same thread. Bytes are copied into one block while the thread works on the previous one:
// memory stays at two blocks whatever the length of the stream, and the producer waits only
// when the thread falls behind. An error of the sink or of the hash is reported by the next
// `add` or by `finish`. Should no thread start, each block is handled as it fills.
namespace velmora::hash_thread {

inline constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// Takes each block after it has been hashed, on the thread.
using BlockSink = std::function<Result<void>(std::string_view)>;

class HashThread {
 public:
  static Result<std::unique_ptr<HashThread>> start(BlockSink sink = {});
  ~HashThread();
  HashThread(const HashThread&) = delete;
  HashThread& operator=(const HashThread&) = delete;

  // Takes a copy of the bytes.
  Result<void> add(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal characters; nothing may be added afterwards.
  Result<std::string> finish();

 private:
  HashThread(crypto::Sha256 hasher, BlockSink sink);
  void run();
  Result<void> process(std::string_view block);
  // Hands the filled block to the thread, after it is done with the one before.
  Result<void> hand_over();
  void stop();

  crypto::Sha256 hasher_;  // used by the thread alone while it runs, as is the sink
  BlockSink sink_;
  std::unique_ptr<char[]> filling_;
  std::unique_ptr<char[]> hashing_;
  std::size_t filled_ = 0;
  std::size_t to_hash_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;  // hashing_ holds bytes the thread has not hashed yet
  bool stopping_ = false;
  std::optional<CliError> error_;
  std::thread thread_;
};

}  // namespace velmora::hash_thread
