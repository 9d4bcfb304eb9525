#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "core/atomic_file.hpp"
#include "core/ids.hpp"

// Temporary files as runs leave them beside what they write: those of a run that was killed
// (written, nobody holds them) and those of a run still writing (held the way the program's
// writers hold them).
namespace velmora::testing {

// `prefix`, a new UUID and `suffix`: the shape of every temporary file name of the program.
inline std::string temp_name(std::string_view prefix, std::string_view suffix) {
  return std::string(prefix) + ids::new_uuid() + std::string(suffix);
}

// A file that a killed run left.
inline void leave_dead(const std::filesystem::path& path, std::string_view bytes = "partial") {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that a live run is writing: created and held until this goes.
class LiveTemp {
 public:
  explicit LiveTemp(const std::filesystem::path& path) {
    auto fd = atomic_file::create_locked(path, 0600);
    fd_ = fd ? *fd : -1;
  }
  ~LiveTemp() {
    if (fd_ >= 0) ::close(fd_);
  }
  LiveTemp(const LiveTemp&) = delete;
  LiveTemp& operator=(const LiveTemp&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// While this lives, the first file a writer creates to hold locked (see
// `atomic_file::create_locked`) gets `sweep` run in the moment between its create and its
// lock: the moment in which a sweep by another run can take it. The sweep may write files of
// its own; it runs once.
class SweepBeforeTheLock {
 public:
  explicit SweepBeforeTheLock(std::function<void()> sweep) : sweep_(std::move(sweep)) {
    current() = this;
    atomic_file::g_between_create_and_lock = &run;
  }
  ~SweepBeforeTheLock() {
    atomic_file::g_between_create_and_lock = nullptr;
    current() = nullptr;
  }
  SweepBeforeTheLock(const SweepBeforeTheLock&) = delete;
  SweepBeforeTheLock& operator=(const SweepBeforeTheLock&) = delete;

  // The sweep ran and the writer's file was gone after it.
  bool took_the_file() const { return took_; }

 private:
  static SweepBeforeTheLock*& current() {
    static SweepBeforeTheLock* active = nullptr;
    return active;
  }
  static void run(const std::filesystem::path& path) {
    SweepBeforeTheLock* self = current();
    if (!self || self->ran_) return;
    self->ran_ = true;
    self->sweep_();
    struct stat st {};
    self->took_ = ::lstat(path.c_str(), &st) != 0;
  }

  std::function<void()> sweep_;
  bool ran_ = false;
  bool took_ = false;
};

}  // namespace velmora::testing
