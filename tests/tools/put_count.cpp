// Counts the pictures other clients put on a window for a while: the core
// PutImage requests and MIT-SHM's ShmPutImage aimed at it, as the RECORD
// extension sees them. Proves at the X server whether a program drew,
// whatever it logs.
//
//   put_count WINDOW-ID MILLISECONDS     prints "ready" once it listens, then the count
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record_for.h"

namespace {
struct Count {
  unsigned long window;
  int shmMajor = -1;  // MIT-SHM's request code, when the server has it
  int puts = 0;
  bool started = false;  // the server said it records from now on
};

constexpr int kShmPutImage = 3;  // X_ShmPutImage

void OnRequest(XPointer arg, XRecordInterceptData* d) {
  auto& c = *reinterpret_cast<Count*>(arg);
  if (d->category == XRecordStartOfData) c.started = true;
  // Both requests name the drawable in their second word.
  if (d->category == XRecordFromClient && d->data_len * 4 >= 8 &&
      (d->data[0] == X_PutImage || (d->data[0] == c.shmMajor && d->data[1] == kShmPutImage))) {
    std::uint32_t drawable;
    std::memcpy(&drawable, d->data + 4, 4);
    if (drawable == c.window) ++c.puts;
  }
  XRecordFreeData(d);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: put_count WINDOW-ID MILLISECONDS\n");
    return 2;
  }
  Count count{std::strtoul(argv[1], nullptr, 0)};
  const long ms = std::atol(argv[2]);
  Display* control = XOpenDisplay(nullptr);
  Display* data = XOpenDisplay(nullptr);
  if (!control || !data) {
    std::fprintf(stderr, "put_count: cannot open display\n");
    return 1;
  }
  int event = 0, error = 0;
  if (!XQueryExtension(control, "MIT-SHM", &count.shmMajor, &event, &error)) count.shmMajor = -1;
  XRecordRange* ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
  ranges[0]->core_requests.first = X_PutImage;
  ranges[0]->core_requests.last = X_PutImage;
  int n = 1;
  if (count.shmMajor > 0) {
    ranges[1]->ext_requests.ext_major = {static_cast<unsigned char>(count.shmMajor),
                                         static_cast<unsigned char>(count.shmMajor)};
    ranges[1]->ext_requests.ext_minor = {kShmPutImage, kShmPutImage};
    n = 2;
  }
  XRecordClientSpec all = XRecordAllClients;
  XRecordContext context = XRecordCreateContext(control, 0, &all, 1, ranges, n);
  XFree(ranges[0]);
  XFree(ranges[1]);
  XSync(control, False);
  if (!RecordFor(control, data, context, OnRequest, reinterpret_cast<XPointer>(&count), count.started, ms)) {
    std::fprintf(stderr, "put_count: no RECORD\n");
    return 1;
  }
  std::printf("%d\n", count.puts);
  return 0;
}
