// Files on Windows: wide paths, read whole, replaced through a temporary file
// and MoveFileExW, the module's path, the log through OutputDebugStringW.
#include "platform/files/files.h"
#include "platform/files/win32_text.h"

#include <windows.h>
// (after windows.h)
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <string>

namespace ruler::files {

using win32::Wide;
using win32::Utf8;
using win32::LastError;

// Paths and text are UTF-8 outside and converted to wide strings for the system calls. A save goes
// through a temporary file beside the target, which is written, flushed and closed before it is
// moved over the old one; reads hand pieces of up to 1 MiB to the caller's sink. The remaining
// functions find the program and the user's settings file, and test or make the folders a save
// needs.
ReadResult ReadChunks(const std::string& path, const std::function<bool(std::string_view)>& sink,
                      std::string* why) {
  // The share flags let other programs read, write, rename or delete the file while it is open
  // here.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A missing folder on the way counts as a missing file too, so a first start without the
    // user's settings folder is not an error.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return ReadResult::Missing;
    if (why) *why = LastError();
    return ReadResult::Failed;
  }
  std::string buf(1 << 20, '\0');
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      if (why) *why = LastError();
      CloseHandle(h);
      return ReadResult::Failed;
    }
    // Zero bytes read means the end of the file. A sink that stops early ends the loop the same
    // way, and both give Ok.
    if (n == 0 || !sink(std::string_view(buf.data(), n))) break;
  }
  CloseHandle(h);
  return ReadResult::Ok;
}

bool ReplaceAll(const std::string& path, const std::string& data, std::string& why, const SaveHooks& hooks) {
  const std::wstring target = Wide(path);
  DWORD attrs = GetFileAttributesW(target.c_str());
  // Refused before a temporary file is made. INVALID_FILE_ATTRIBUTES has all bits set, so it must
  // be ruled out before the flags are tested.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    why = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? "a folder is in the way" : "the file is read-only";
    return false;
  }
  static unsigned counter = 0;
  std::wstring tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    // Process id and counter keep names apart between processes and between saves, as in
    // "ruler.ini.tmp-1234-1".
    tmp = target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a name already taken, perhaps left by an earlier process with the same id, is worth
    // another try; other errors would meet the next name as well.
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    why = LastError();
    return false;
  }
  auto fail = [&] {
    // The reason is taken first, since closing and deleting can change the thread's last error.
    why = LastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(tmp.c_str());
    return false;
  };
  // A hook that throws leaves no temporary file behind.
  auto step = [&](const std::function<void()>& hook) {
    if (!hook) return;
    try {
      hook();
    } catch (...) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      DeleteFileW(tmp.c_str());
      throw;
    }
  };
  auto write = [&](size_t from, size_t to) {
    while (from < to) {
      DWORD n = 0;
      // WriteFile counts in 32 bits, so the data goes out in pieces of at most 1 MiB: 2.5 MiB
      // takes three calls when each is written in full.
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(to - from, 1u << 20));
      if (!WriteFile(h, data.data() + from, chunk, &n, nullptr)) return false;
      from += n;
    }
    return true;
  };
  // With a midWrite hook the data is split, 5 bytes into 2 and 3; without one the second write has
  // nothing to do and only the flush remains.
  const size_t first = hooks.midWrite ? data.size() / 2 : data.size();
  if (!write(0, first)) return fail();
  step(hooks.midWrite);
  if (!write(first, data.size()) || !FlushFileBuffers(h)) return fail();
  CloseHandle(h);
  // The handle was opened without sharing, so it has to be closed before the move. Clearing it
  // keeps `fail` and a throwing hook from closing it again.
  h = INVALID_HANDLE_VALUE;
  step(hooks.beforeReplace);
  // NOTE: antivirus software opens each file as soon as it is written, the
  // new one or the old one, and the swap is refused while it has it open: it
  // is tried again for about a second before the save counts as failed (the
  // old file stays whole all along).
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    // Other errors fail at once. These two are tried up to 21 times with 20 pauses of 50 ms
    // between, about one second in all.
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt >= 20) return fail();
    Sleep(50);
  }
}

std::string ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "ruler.exe";
    // A path that does not fit is cut and the returned length equals the buffer size, so only a
    // smaller length is complete. The buffer doubles until then, from 260 to 520 and so on.
    if (n < buf.size()) {
      buf.resize(n);
      return Utf8(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

void LogLine(const std::string& text) { OutputDebugStringW(Wide(text + "\n").c_str()); }

std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return ".";
  // A root keeps its separator, because "C:" alone means the current folder on that drive:
  // "C:\\ruler.exe" gives "C:\\", while "C:\\a\\b" gives "C:\\a".
  if (cut == 0 || (cut == 2 && path[1] == ':')) return path.substr(0, cut + 1);  // "\\" or "C:\\"
  return path.substr(0, cut);
}

bool CanCreateIn(const std::string& folder) {
  // NOTE: folder rights on Windows are access lists, not bits: the only sure
  // answer is to try. The probe deletes itself when closed.
  static unsigned counter = 0;
  const std::wstring probe = Wide(folder) + L"\\.ruler-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(++counter);
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool MakeFolders(const std::string& folder, std::string& why) {
  const std::wstring w = Wide(folder);
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return true;
    why = folder + " is not a folder";
    return false;
  }
  const std::string parent = FolderOf(folder);
  // Parents are made first, from the top down. The recursion ends at a folder that exists, at a
  // root, which is its own parent, or at "." for a relative path.
  if (parent != folder && parent != "." && !MakeFolders(parent, why)) return false;
  // Another process may have made the folder since the check above, so finding it there is no
  // failure.
  if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    why = "cannot make " + folder + ": " + LastError();
    return false;
  }
  return true;
}

std::string UserSettingsFile() {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)) || !path) {
    // The buffer is the caller's to free even when the call fails, and freeing null does nothing.
    CoTaskMemFree(path);
    return {};
  }
  // Copied before the system's buffer is freed on the next line.
  std::wstring folder = path;
  CoTaskMemFree(path);
  return Utf8(folder) + "\\Ruler\\ruler.ini";
}

}  // namespace ruler::files
