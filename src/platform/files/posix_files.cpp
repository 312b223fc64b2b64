// Files on POSIX systems: read whole, replaced through a temporary file and
// rename(), the program's path from /proc, the log on standard error.
#include "platform/files/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ruler::files {

// Reads pass a file to the caller's sink in pieces of up to 1 MiB, while saves write a temporary
// file beside the target, flush it and rename it over the target. The path and folder functions
// supply what the choice of settings file rests on: the program's path, whether its folder takes
// new files, and the user's own file. Failure reasons come mostly from errno, which is copied
// before closing or unlinking can change it.
ReadResult ReadChunks(const std::string& path, const std::function<bool(std::string_view)>& sink,
                      std::string* why) {
  auto failed = [&](const char* reason) {
    if (why) *why = reason;
    return ReadResult::Failed;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only ENOENT counts as missing. Other errors, such as no right to read, are failures with a
  // reason, so an unreadable file is not taken for an absent one.
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : failed(strerror(errno));
  struct stat st {};
  // Opening a folder read-only succeeds on POSIX, so the type is checked on the descriptor already
  // open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed("not a regular file");
  }
  std::string buf(1 << 20, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failed(strerror(err));
    }
    // A sink that stops early still gives Ok; for an empty file the sink is not called at all.
    if (!sink(std::string_view(buf.data(), static_cast<size_t>(n)))) break;
  }
  ::close(fd);
  return ReadResult::Ok;
}

std::string ExecutablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "ruler";
    // readlink() cuts a long path short without an error, so a result that fills the buffer may be
    // incomplete and is read again into one twice the size.
    if (static_cast<size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<size_t>(n));
      // NOTE: once the program file is replaced (an update while it runs), the
      // link reads "<path> (deleted)"; the settings still belong beside <path>.
      const std::string deleted = " (deleted)";
      // "/opt/ruler (deleted)" becomes "/opt/ruler", but only if no file exists under the longer
      // name, so a program really called that keeps its path.
      if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0 &&
          access(path.c_str(), F_OK) != 0)
        path.resize(path.size() - deleted.size());
      return path;
    }
    buf.resize(buf.size() * 2);
  }
}

void LogLine(const std::string& text) {
  const std::string line = text + "\n";
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

namespace {

// write() may take fewer bytes than asked, so this goes on from where the last call stopped. On
// false, errno still holds the reason for the caller.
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

}  // namespace

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". Going up repeatedly therefore settles at
// "/" or ".", which ends the recursion in MakeFolders.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Making an entry in a folder takes both the right to write it and the right to search it.
bool CanCreateIn(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

bool MakeFolders(const std::string& folder, std::string& why) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    why = folder + " is not a folder";
    return false;
  }
  const std::string parent = FolderOf(folder);
  if (parent != folder && !MakeFolders(parent, why)) return false;
  // EEXIST is accepted because another process may have made the folder since the stat() above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot make " + folder + ": " + strerror(errno);
    return false;
  }
  return true;
}

std::string UserSettingsFile() {
  // The XDG base directory rules: a relative $XDG_CONFIG_HOME is to be ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] ? home : "";
    if (h.empty()) {
      std::vector<char> buf(16384);
      struct passwd pw {};
      struct passwd* found = nullptr;
      if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        h = found->pw_dir;
    }
    // With an empty result, ChooseSettingsFile falls back to the file beside the program.
    if (h.empty()) return {};
    folder = h + "/.config";
  }
  return folder + "/ruler/ruler.ini";
}

bool ReplaceAll(const std::string& pathIn, const std::string& data, std::string& why, const SaveHooks& hooks) {
  // A link is followed, so the file it names is replaced and the link kept.
  std::string path = pathIn;
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  struct stat lst {};
  if (exists && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real)) path = real;
  }
  // rename() needs rights on the folder only and would replace a read-only file, so the file's own
  // write permission is checked here.
  if (exists && (!S_ISREG(st.st_mode) || ::access(path.c_str(), W_OK) != 0)) {
    why = S_ISREG(st.st_mode) ? strerror(errno) : "not a regular file";
    return false;
  }

  // The temporary file shares the target's folder because rename() cannot cross file systems.
  // mkstemp() fills in the X's in place, so `tmp` then holds the real name.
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
  // mkstemp() creates the file as 0600. An existing file's mode is carried over; a new one gets
  // the usual default, for example 0666 & ~022 = 0644.
  if (::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask)) != 0) return fail(errno);
  // A hook that throws leaves no temporary file behind.
  auto step = [&](const std::function<void()>& hook) {
    if (!hook) return;
    try {
      hook();
    } catch (...) {
      if (fd >= 0) ::close(fd);
      ::unlink(tmp.c_str());
      throw;
    }
  };
  const std::string_view all(data);
  // Without a midWrite hook the first write takes everything and the second has nothing left; with
  // one, 5 bytes are split into 2 and 3.
  const size_t first = hooks.midWrite ? all.size() / 2 : all.size();
  if (!WriteFully(fd, all.substr(0, first))) return fail(errno);
  step(hooks.midWrite);
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  if (!WriteFully(fd, all.substr(first)) || ::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  // Cleared before the result is checked, so that neither `fail` nor a throwing hook closes the
  // descriptor a second time.
  fd = -1;
  if (closed != 0) return fail(errno);
  step(hooks.beforeReplace);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  // Make the rename itself durable.
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place here, so failing to open or sync the folder does not fail the
  // save.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace ruler::files
