// Counts what a running program holds of the window system, its GDI objects
// and its windows, on one line, for a soak that samples them every minute.
//
//   gui_objects PROGRAM.exe
//
// prints "gdi N dc N bitmap N brush N pen N font N region N other N
// windows N system-gdi N system-user N" for the process of that name.
//
// GetGuiResources gives the GDI and USER counts on Windows (the last two
// figures); Wine's is a stub that gives 0, so the GDI objects are counted in
// the process's own handle table as well (the one its PEB's
// GdiSharedHandleTable points to, read with ReadProcessMemory: live entries
// have a type, stock objects are marked and left out), by kind. Of the USER
// objects the windows are counted (top-level, their children and
// message-only ones); they are what this program makes of them. Under Wine
// the table is the process's alone; where Windows shares it between
// processes, the system's figures are the ones to read.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <vector>

namespace {

// One entry of the handle table, as Windows and Wine lay it out in 64-bit processes.
#pragma pack(push, 1)
struct GdiEntry {
  std::uint64_t object;
  std::uint32_t owner;
  std::uint8_t extType;  // the whole type in the low 7 bits, bit 7 the stock flag
  std::uint8_t generation;
  std::uint8_t type;  // 0 in a free entry
  std::uint8_t flags;
  std::uint64_t user;
};
#pragma pack(pop)
static_assert(sizeof(GdiEntry) == 24);
constexpr size_t kGdiEntries = 0x10000;
constexpr size_t kPebGdiTable = 0xF8;  // PEB.GdiSharedHandleTable, 64-bit

struct Windows {
  DWORD pid;
  int count = 0;
};

BOOL CALLBACK CountChild(HWND w, LPARAM p) {
  auto* c = reinterpret_cast<Windows*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == c->pid) ++c->count;
  return TRUE;
}

BOOL CALLBACK CountTop(HWND w, LPARAM p) {
  auto* c = reinterpret_cast<Windows*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == c->pid) {
    ++c->count;
    EnumChildWindows(w, CountChild, p);
  }
  return TRUE;
}

DWORD FindProcess(const wchar_t* name) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  DWORD found = 0;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
    if (_wcsicmp(e.szExeFile, name) == 0) found = e.th32ProcessID;
  CloseHandle(snap);
  return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gui_objects PROGRAM.exe\n");
    return 2;
  }
  const DWORD pid = FindProcess(argv[1]);
  if (!pid) {
    std::fprintf(stderr, "gui_objects: no process %ls\n", argv[1]);
    return 1;
  }
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) {
    std::fprintf(stderr, "gui_objects: cannot open process %lu (error %lu)\n", pid, GetLastError());
    return 1;
  }
  PROCESS_BASIC_INFORMATION info{};
  ULONG got = 0;
  std::uint64_t table = 0;
  SIZE_T read = 0;
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &info, sizeof info, &got) != 0 ||
      !ReadProcessMemory(process, reinterpret_cast<const char*>(info.PebBaseAddress) + kPebGdiTable, &table,
                         sizeof table, &read) ||
      !table) {
    std::fprintf(stderr, "gui_objects: cannot find the GDI handle table of process %lu\n", pid);
    return 1;
  }
  std::vector<GdiEntry> entries(kGdiEntries);
  if (!ReadProcessMemory(process, reinterpret_cast<const void*>(table), entries.data(),
                         entries.size() * sizeof(GdiEntry), &read)) {
    std::fprintf(stderr, "gui_objects: cannot read the GDI handle table (error %lu)\n", GetLastError());
    return 1;
  }
  // The types as the handle table numbers them (the handle's bits 16-22).
  std::map<int, int> byType;
  int gdi = 0;
  for (const GdiEntry& e : entries) {
    if (!e.type || (e.extType & 0x80)) continue;
    ++gdi;
    ++byType[e.extType & 0x7f];
  }
  const int dc = byType[0x01] + byType[0x21] + byType[0x41] + byType[0x66], region = byType[0x04],
            bitmap = byType[0x09], font = byType[0x0a], brush = byType[0x10], pen = byType[0x30] + byType[0x50];
  const int other = gdi - dc - region - bitmap - font - brush - pen;

  Windows w{pid};
  EnumWindows(CountTop, reinterpret_cast<LPARAM>(&w));
  for (HWND m = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); m;
       m = FindWindowExW(HWND_MESSAGE, m, nullptr, nullptr))
    CountTop(m, reinterpret_cast<LPARAM>(&w));

  const DWORD systemGdi = GetGuiResources(process, GR_GDIOBJECTS);
  const DWORD systemUser = GetGuiResources(process, GR_USEROBJECTS);
  CloseHandle(process);
  std::printf("gdi %d dc %d bitmap %d brush %d pen %d font %d region %d other %d windows %d system-gdi %lu "
              "system-user %lu\n",
              gdi, dc, bitmap, brush, pen, font, region, other, w.count, systemGdi, systemUser);
  return 0;
}
