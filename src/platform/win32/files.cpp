// Files on Windows: wide paths, read whole, replaced through a temporary file
// and MoveFileExW.
#include "platform/files.h"
#include "platform/win32/text.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace ruler::files {

using win32::Wide;
using win32::Utf8;

namespace {

// The code is read before any other call can overwrite it. If the system has no text for it, the
// result is the number alone, such as "error 5".
std::string LastError() {
  DWORD code = GetLastError();
  wchar_t* msg = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string out = "error " + std::to_string(code);
  if (msg) {
    std::string text = Utf8(msg);
    LocalFree(msg);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    out += ": " + text;
  }
  return out;
}

}  // namespace

// Hands the file to sink in pieces of at most 1 MiB, each view valid only during its call because
// the buffer is reused. An empty file gives Ok without a call to sink.
ReadResult ReadChunks(const std::string& path, const std::function<bool(std::string_view)>& sink) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? ReadResult::Missing : ReadResult::Failed;
  }
  std::string buf(1 << 20, '\0');
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      CloseHandle(h);
      return ReadResult::Failed;
    }
    // Zero bytes read means the end of the file. A sink that returns false stops the reading
    // early, and the result is still Ok.
    if (n == 0 || !sink(std::string_view(buf.data(), n))) break;
  }
  CloseHandle(h);
  return ReadResult::Ok;
}

bool ReplaceAll(const std::string& path, const std::string& data, std::string& why,
                const std::function<void()>& beforeReplace) {
  const std::wstring target = Wide(path);
  DWORD attrs = GetFileAttributesW(target.c_str());
  // A target that does not exist yet has no attributes and passes. A read-only folder is reported
  // as a folder.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    why = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? "a folder is in the way" : "the file is read-only";
    return false;
  }
  static unsigned counter = 0;
  std::wstring tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  // The temporary file lies beside its target, so the final move stays within one folder. For
  // "a.ini", process 420 and counter 7 it is "a.ini.tmp-420-7"; CREATE_NEW refuses a name already
  // taken, and only then is the next number tried.
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    why = LastError();
    return false;
  }
  // The error text is taken first, since closing and deleting can change the last error.
  auto fail = [&] {
    why = LastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(tmp.c_str());
    return false;
  };
  size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    // 2.5 MiB goes out as requests of 1 MiB, 1 MiB and 0.5 MiB if each is written whole.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
    if (!WriteFile(h, data.data() + done, chunk, &n, nullptr)) return fail();
    done += n;
  }
  if (!FlushFileBuffers(h)) return fail();
  CloseHandle(h);
  // Marks the handle as closed, so that fail does not close it again if the move fails.
  h = INVALID_HANDLE_VALUE;
  // Runs with the new data flushed and the target still untouched; an exception here removes the
  // temporary file and goes on to the caller.
  if (beforeReplace) {
    try {
      beforeReplace();
    } catch (...) {
      DeleteFileW(tmp.c_str());
      throw;
    }
  }
  if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return fail();
  return true;
}

}  // namespace ruler::files
