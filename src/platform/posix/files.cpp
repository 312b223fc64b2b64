// Files on POSIX systems: read whole, replaced through a temporary file and rename().
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace ruler::files {

ReadResult ReadChunks(const std::string& path, const std::function<bool(std::string_view)>& sink) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadResult::Failed;
  }
  std::string buf(1 << 20, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadResult::Failed;
    }
    if (!sink(std::string_view(buf.data(), static_cast<size_t>(n)))) break;
  }
  ::close(fd);
  return ReadResult::Ok;
}

namespace {

bool WriteFully(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Test builds widen the moments in which a save can be interrupted, so a test
// can kill the program inside one for certain; the shipped program never waits.
void TestPause() {
#ifdef RULER_TEST_SAVE_PAUSE_MS
  usleep(RULER_TEST_SAVE_PAUSE_MS * 1000);
#endif
}

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool ReplaceAll(const std::string& pathIn, const std::string& data, std::string& why,
                const std::function<void()>& beforeReplace) {
  // A link is followed, so the file it names is replaced and the link kept.
  std::string path = pathIn;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  struct stat lst {};
  if (exists && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real)) path = real;
  }
  if (exists && (!S_ISREG(st.st_mode) || ::access(path.c_str(), W_OK) != 0)) {
    why = S_ISREG(st.st_mode) ? strerror(errno) : "not a regular file";
    return false;
  }

  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    why = strerror(errno);
    return false;
  }
  auto fail = [&](int err) {
    why = strerror(err);
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  };
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask)) != 0) return fail(errno);
  const std::string_view all(data);
  if (!WriteFully(fd, all.substr(0, all.size() / 2))) return fail(errno);
  TestPause();
  if (!WriteFully(fd, all.substr(all.size() / 2)) || ::fsync(fd) != 0) return fail(errno);
  TestPause();
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (beforeReplace) {
    try {
      beforeReplace();
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  // Make the rename itself durable.
  int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace ruler::files
