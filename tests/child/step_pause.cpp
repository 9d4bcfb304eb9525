// Linked into the test build of the executable only: when VELMORA_TEST_PAUSE_AFTER_REPLACE
// names a file, the process creates that file once the new executable is in place and its
// records are not yet written, then waits there (at most ten seconds, less when a signal
// arrives), so a test can interrupt it at exactly that step.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "install/update.hpp"

namespace {

void pause_here() {
  const char* marker = std::getenv("VELMORA_TEST_PAUSE_AFTER_REPLACE");
  if (!marker) return;
  int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  ::poll(nullptr, 0, 10000);  // an interrupt ends the wait early
}

const bool installed = [] {
  velmora::update::g_between_replace_and_record = pause_here;
  return true;
}();

}  // namespace
