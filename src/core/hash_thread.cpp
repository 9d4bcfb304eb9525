/*
 * Implements the double-buffered hashing thread. add copies bytes into the filling block. When
 * that block is full, hand_over waits for the thread to release the hashing block, swaps the two
 * and signals. run hashes and sinks each handed-over block outside the lock and records the first
 * error, which the next hand_over or finish reports. finish hands over the partial last block,
 * joins the thread so every block is processed, and only then takes the digest. When no thread
 * started, hand_over processes each block on the caller's thread.
 */
#include "core/hash_thread.hpp"

#include <cstring>
#include <system_error>
#include <utility>

namespace velmora::hash_thread {

HashThread::HashThread(crypto::Sha256 hasher, BlockSink sink)
    : hasher_(std::move(hasher)),
      sink_(std::move(sink)),
      filling_(std::make_unique<char[]>(kBlockBytes)),
      hashing_(std::make_unique<char[]>(kBlockBytes)) {}

Result<std::unique_ptr<HashThread>> HashThread::start(BlockSink sink) {
  auto hasher = crypto::Sha256::start();
  if (!hasher) return fail(std::move(hasher.error()));
  std::unique_ptr<HashThread> out(new HashThread(std::move(*hasher), std::move(sink)));
  try {
    // The lambda captures a raw pointer. The destructor calls stop, which joins the thread before
    // any member is destroyed.
    out->thread_ = std::thread([self = out.get()] { self->run(); });
  } catch (const std::system_error&) {
    // No second thread: `hand_over` hashes each block itself.
  }
  return out;
}

HashThread::~HashThread() { stop(); }

void HashThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Result<void> HashThread::process(std::string_view block) {
  if (auto hashed = hasher_.update(block); !hashed) return hashed;
  if (sink_) return sink_(block);
  return {};
}

void HashThread::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return pending_ || stopping_; });
    // pending_ is tested before stopping_, so a block handed over just before stop is still
    // processed before the thread exits.
    if (!pending_) return;  // stopping, nothing left
    // After a failure nothing more is hashed or written: the stream has failed.
    bool failed = error_.has_value();
    lock.unlock();
    // The block is the thread's alone until `pending_` is cleared.
    auto done = failed ? Result<void>{} : process(std::string_view(hashing_.get(), to_hash_));
    lock.lock();
    // Only the first error is kept; later ones are dropped.
    if (!done && !error_) error_ = std::move(done.error());
    pending_ = false;
    changed_.notify_all();
  }
}

Result<void> HashThread::hand_over() {
  if (filled_ == 0) return {};
  if (!thread_.joinable()) {
    auto done = process(std::string_view(filling_.get(), filled_));
    filled_ = 0;
    return done;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !pending_; });
  // The thread's error is reported here, and the newly filled block is neither swapped in nor
  // processed.
  if (error_) return fail(*error_);
  std::swap(filling_, hashing_);
  to_hash_ = std::exchange(filled_, 0);
  pending_ = true;
  lock.unlock();
  changed_.notify_all();
  return {};
}

Result<void> HashThread::add(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), kBlockBytes - filled_);
    std::memcpy(filling_.get() + filled_, bytes.data(), n);
    filled_ += n;
    bytes.remove_prefix(n);
    if (filled_ == kBlockBytes)
      if (auto r = hand_over(); !r) return r;
  }
  return {};
}

Result<std::string> HashThread::finish() {
  if (auto r = hand_over(); !r) return fail(std::move(r.error()));
  stop();  // waits for the last block
  // This is checked only after the join, because the thread may record an error on the final
  // block.
  if (error_) return fail(*error_);
  auto digest = hasher_.finish();
  if (!digest) return fail(std::move(digest.error()));
  return crypto::to_hex(*digest);
}

}  // namespace velmora::hash_thread
