// A picture of a (headless) KDE Plasma session's screen, for the end-to-end
// tests and their failures: KWin's org.kde.KWin.ScreenShot2 CaptureActiveScreen,
// written as a binary PPM (the pointer is not drawn in it). KWin answers
// only trusted programs: the test session starts it with its permission
// checks off.
//
//   kwin_shot OUT.ppm
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The results' numbers: a{sv} whose values are uint32 or int32.
bool ReadResults(sd_bus_message* m, std::uint32_t& w, std::uint32_t& h, std::uint32_t& stride, std::uint32_t& format,
                 std::string& type) {
  // The caller's numbers stay untouched when their keys are missing, so main's zeros make an
  // incomplete answer fail its size check.
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
  // Entering an entry gives 0 at the end of the array, which ends the loop.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    const std::string k = key ? key : "";
    char kind = 0;
    const char* contents = nullptr;
    // The variant's own signature is needed twice: to enter it, and to choose how its value is
    // read below.
    sd_bus_message_peek_type(m, &kind, &contents);
    sd_bus_message_enter_container(m, 'v', contents);
    std::uint32_t* into = k == "width" ? &w : k == "height" ? &h : k == "stride" ? &stride : k == "format" ? &format
                                                                                                          : nullptr;
    if (into && contents && (std::strcmp(contents, "u") == 0 || std::strcmp(contents, "i") == 0)) {
      // Signed and unsigned values are both 32 bits wide in D-Bus, so either fits the same target.
      sd_bus_message_read_basic(m, contents[0], into);
    } else if (k == "type" && contents && std::strcmp(contents, "s") == 0) {
      const char* t = nullptr;
      sd_bus_message_read(m, "s", &t);
      type = t ? t : "";
    } else {
      // An unwanted value still has to be consumed: sd-bus refuses to leave a container that has
      // unread contents.
      sd_bus_message_skip(m, contents);
    }
    // Leaves the variant first, then the dictionary entry around it.
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kwin_shot OUT.ppm\n");
    return 2;
  }
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    std::fprintf(stderr, "no session bus\n");
    return 1;
  }
  int fds[2];
  // The pixels come through this pipe; the reply carries only their description.
  if (pipe(fds) != 0) return 1;
  sd_bus_message* call = nullptr;
  sd_bus_message_new_method_call(bus, &call, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                 "CaptureActiveScreen");
  sd_bus_message_append(call, "a{sv}", 2, "include-cursor", "b", 0, "native-resolution", "b", 1);
  // sd-bus puts its own duplicate of the descriptor in the message, so this one remains ours to
  // close after the call.
  sd_bus_message_append(call, "h", fds[1]);
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The timeout is in microseconds: 20 seconds.
  const int r = sd_bus_call(bus, call, 20000000, &err, &reply);
  close(fds[1]);
  if (r < 0) {
    std::fprintf(stderr, "CaptureActiveScreen: %s\n", err.message ? err.message : std::strerror(-r));
    return 1;
  }
  std::uint32_t w = 0, h = 0, stride = 0, format = 0;
  std::string type;
  // A row may be padded but never shorter than its pixels at 4 bytes each: 1920 pixels need a
  // stride of at least 7680.
  if (!ReadResults(reply, w, h, stride, format, type) || type != "raw" || !w || !h || stride < w * 4) {
    std::fprintf(stderr, "unexpected results: type %s, %ux%u stride %u\n", type.c_str(), w, h, stride);
    return 1;
  }
  // QImage's 32-bit formats KWin gives: RGB32 / ARGB32 (premultiplied or not) are 0xAARRGGBB words;
  // RGBX8888 / RGBA8888 (premultiplied or not) are R, G, B, A bytes.
  const bool wordOrder = format >= 4 && format <= 6;
  const bool byteOrder = format >= 16 && format <= 18;
  if (!wordOrder && !byteOrder) {
    std::fprintf(stderr, "unexpected format %u\n", format);
    return 1;
  }
  // Sized with the padding included, as the rows arrive: a stride of 7680 and 1080 rows make
  // 8294400 bytes.
  std::vector<unsigned char> data(static_cast<size_t>(stride) * h);
  size_t got = 0;
  // A pipe hands over a large picture in pieces, so each read continues where the last one ended.
  while (got < data.size()) {
    const ssize_t n = read(fds[0], data.data() + got, data.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < data.size()) {
    std::fprintf(stderr, "short picture: %zu of %zu bytes\n", got, data.size());
    return 1;
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n%u %u\n255\n", w, h);
  // Holds one output row of 3 bytes a pixel, without alpha or row padding.
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    const unsigned char* in = data.data() + static_cast<size_t>(y) * stride;
    for (std::uint32_t x = 0; x < w; ++x) {
      const unsigned char* p = in + x * 4;
      std::uint32_t word = 0;
      // Copying the bytes gives the word in the machine's own byte order without needing an
      // aligned pointer.
      std::memcpy(&word, p, 4);
      unsigned char* o = row.data() + x * 3;
      if (wordOrder) {
        // The word 0xFF102030 gives 0x10, 0x20, 0x30; the top byte, alpha, is dropped.
        o[0] = word >> 16 & 0xFF, o[1] = word >> 8 & 0xFF, o[2] = word & 0xFF;
      } else {
        o[0] = p[0], o[1] = p[1], o[2] = p[2];
      }
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  // Closing flushes what is still buffered, so a write that fails only here also ends in exit
  // status 1.
  const bool ok = std::fclose(f) == 0;
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_unref(bus);
  return ok ? 0 : 1;
}
