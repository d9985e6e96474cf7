/* evtool: the kernel tests' evdev and keyboard-controller helper, run in
 * the guest (built static, so the busybox guest needs no library).
 *
 *   evtool list                      every /dev/input/event*: path, bus, name
 *   evtool find NAME                 path of the device named NAME (exit 1 if none)
 *   evtool wait NAME SECONDS         waits for a device named NAME, prints its path
 *   evtool read DEV SECONDS [N]      "reading DEV" once the device is open, then
 *                                    its events ("t type code value", no
 *                                    SYN_REPORT) for SECONDS or until N key events
 *   evtool grabtest DEV              EVIOCGRAB: "grab ok" (released again, exit 0)
 *                                    or "grab refused: ..." (exit 3)
 *   evtool getkey DEV SCAN           EVIOCGKEYCODE: the key code of a scancode (hex)
 *   evtool down DEV                  the keys the kernel has down on DEV (EVIOCGKEY),
 *                                    their codes on one line
 *   evtool leds DEV                  the lock lights the kernel keeps (EVIOCGLED)
 *   evtool sendled DEV LED VALUE     an EV_LED event written to DEV (0 num, 1 caps)
 *   evtool rawsend DEV HEX...        bytes to a raw device (serio_raw), prints
 *                                    the answer bytes of 0.5 s
 *   evtool kbdinject [-g MS] HEX...  bytes into the i8042's output buffer with its
 *                                    command D2, MS apart (default 30): they reach
 *                                    the kernel as the keyboard's own bytes
 *   evtool kbdtype [-g MS] [-2] TEXT  TEXT typed as kbdinject, on the US layout
 *                                    (Shift around capitals and symbols); -2: in
 *                                    scancode set 2, as an untranslated port
 *                                    delivers it
 *   evtool kbdframe [-g MS] [-2] KEY TEXT
 *                                    a POS keyboard's frame: frame key KEY (set-1
 *                                    hex) pressed and released, TEXT typed, KEY
 *                                    again
 * Exit status 0 on success, 1 on a failure, 2 on a wrong command line. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static int name_of(const char *path, char *name, size_t size, struct input_id *id) {
  int fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  name[0] = 0;
  ioctl(fd, EVIOCGNAME(size - 1), name);
  if (id) ioctl(fd, EVIOCGID, id);
  close(fd);
  return 0;
}

/* The last /dev/input/event* named `wanted` into `out`; 0 when none. */
static int find(const char *wanted, char *out, size_t size) {
  DIR *d = opendir("/dev/input");
  struct dirent *e;
  int found = 0;
  if (!d) return 0;
  while ((e = readdir(d))) {
    char path[300], name[256];
    if (strncmp(e->d_name, "event", 5)) continue;
    snprintf(path, sizeof path, "/dev/input/%s", e->d_name);
    if (name_of(path, name, sizeof name, NULL) == 0 && strcmp(name, wanted) == 0) {
      snprintf(out, size, "%s", path);
      found = 1;
    }
  }
  closedir(d);
  return found;
}

static int open_or_say(const char *path, int flags) {
  int fd = open(path, flags);
  if (fd < 0) fprintf(stderr, "evtool: %s: %s\n", path, strerror(errno));
  return fd;
}

static int cmd_list(void) {
  DIR *d = opendir("/dev/input");
  struct dirent *e;
  if (!d) { perror("/dev/input"); return 1; }
  while ((e = readdir(d))) {
    char path[300], name[256];
    struct input_id id = {0};
    if (strncmp(e->d_name, "event", 5)) continue;
    snprintf(path, sizeof path, "/dev/input/%s", e->d_name);
    if (name_of(path, name, sizeof name, &id) == 0)
      printf("%s bus=%04x vendor=%04x product=%04x version=%04x \"%s\"\n", path,
             id.bustype, id.vendor, id.product, id.version, name);
    else
      printf("%s (cannot open: %s)\n", path, strerror(errno));
  }
  closedir(d);
  return 0;
}

static int cmd_find(const char *name) {
  char path[300];
  if (!find(name, path, sizeof path)) return 1;
  puts(path);
  return 0;
}

static int cmd_wait(const char *name, double seconds) {
  char path[300];
  double end = now() + seconds;
  while (now() < end) {
    if (find(name, path, sizeof path)) { puts(path); return 0; }
    usleep(20000);
  }
  fprintf(stderr, "evtool: no device \"%s\" after %.1f s\n", name, seconds);
  return 1;
}

static int cmd_read(const char *dev, double seconds, int want) {
  int fd = open_or_say(dev, O_RDONLY), keys = 0;
  double start = now(), end = start + seconds;
  if (fd < 0) return 1;
  setvbuf(stdout, NULL, _IOLBF, 0);
  printf("reading %s\n", dev);
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    struct input_event ev[64];
    double left = end - now();
    ssize_t n, i;
    if (left <= 0 || (want >= 0 && keys >= want)) break;
    if (poll(&p, 1, (int)(left * 1000) + 1) <= 0) continue;
    n = read(fd, ev, sizeof ev);
    if (n <= 0) { printf("read: %s\n", n ? strerror(errno) : "eof"); return 1; }
    for (i = 0; i < n / (ssize_t)sizeof ev[0]; ++i) {
      if (ev[i].type == EV_SYN && ev[i].code == SYN_REPORT) continue;
      printf("%.3f %u %u %d\n", now() - start, ev[i].type, ev[i].code, ev[i].value);
      if (ev[i].type == EV_KEY) ++keys;
    }
  }
  return 0;
}

static int cmd_grabtest(const char *dev) {
  int fd = open_or_say(dev, O_RDONLY);
  if (fd < 0) return 1;
  if (ioctl(fd, EVIOCGRAB, 1) == 0) {
    printf("grab ok (nobody else holds %s)\n", dev);
    ioctl(fd, EVIOCGRAB, 0);
    return 0;
  }
  printf("grab refused on %s: %s\n", dev, strerror(errno));
  return 3;
}

static int cmd_getkey(const char *dev, const char *scan) {
  unsigned int codes[2] = {(unsigned)strtoul(scan, NULL, 16), 0};
  int fd = open_or_say(dev, O_RDONLY);
  if (fd < 0) return 1;
  if (ioctl(fd, EVIOCGKEYCODE, codes) < 0) {
    printf("getkey %s: %s\n", scan, strerror(errno));
    return 1;
  }
  printf("%u\n", codes[1]);
  return 0;
}

static int cmd_down(const char *dev) {
  unsigned char bits[KEY_MAX / 8 + 1] = {0};
  int fd = open_or_say(dev, O_RDONLY), code;
  const char *separator = "";
  if (fd < 0 || ioctl(fd, EVIOCGKEY(sizeof bits), bits) < 0) return 1;
  for (code = 0; code <= KEY_MAX; ++code) {
    if (bits[code / 8] & (1 << (code % 8))) { printf("%s%d", separator, code); separator = " "; }
  }
  printf("\n");
  return 0;
}

static int cmd_leds(const char *dev) {
  unsigned char bits[8] = {0};
  int fd = open_or_say(dev, O_RDONLY);
  if (fd < 0 || ioctl(fd, EVIOCGLED(sizeof bits), bits) < 0) return 1;
  printf("num=%d caps=%d scroll=%d\n", bits[0] & 1, (bits[0] >> 1) & 1, (bits[0] >> 2) & 1);
  return 0;
}

static int cmd_sendled(const char *dev, int led, int value) {
  struct input_event ev[2];
  int fd = open_or_say(dev, O_WRONLY);
  if (fd < 0) return 1;
  memset(ev, 0, sizeof ev);
  ev[0].type = EV_LED;
  ev[0].code = (unsigned short)led;
  ev[0].value = value;
  ev[1].type = EV_SYN;
  ev[1].code = SYN_REPORT;
  return write(fd, ev, sizeof ev) == sizeof ev ? 0 : 1;
}

static int cmd_rawsend(const char *dev, int count, char **bytes) {
  int fd = open_or_say(dev, O_RDWR), i;
  double start;
  if (fd < 0) return 1;
  for (i = 0; i < count; ++i) {
    unsigned char c = (unsigned char)strtoul(bytes[i], NULL, 16);
    if (write(fd, &c, 1) != 1) { printf("write %02x: %s\n", c, strerror(errno)); return 1; }
  }
  start = now();
  while (now() - start < 0.5) {
    struct pollfd p = {fd, POLLIN, 0};
    unsigned char b[64];
    ssize_t n, j;
    if (poll(&p, 1, 50) <= 0) continue;
    n = read(fd, b, sizeof b);
    if (n <= 0) break;
    for (j = 0; j < n; ++j) printf("%02x ", b[j]);
  }
  printf("\n");
  return 0;
}

/* The i8042's "write keyboard output buffer" (D2): the byte then travels
 * i8042 -> IRQ 1 -> the kernel's driver as a keyboard's byte would. */
static int inject_byte(unsigned char c) {
  int spin;
  for (spin = 0; spin < 100000 && (inb(0x64) & 0x03); ++spin) usleep(10);
  outb(0xD2, 0x64);
  for (spin = 0; spin < 100000 && (inb(0x64) & 0x02); ++spin) usleep(10);
  outb(c, 0x60);
  return 0;
}

static int controller_access(void) {
  if (ioperm(0x60, 1, 1) || ioperm(0x64, 1, 1)) { perror("evtool: ioperm"); return 0; }
  return 1;
}

static int gap_us = 30000;

static void inject_bytes(const unsigned char *bytes, size_t count) {
  size_t i;
  for (i = 0; i < count; ++i) {
    inject_byte(bytes[i]);
    usleep((useconds_t)gap_us);
  }
}

static int cmd_kbdinject(int count, char **bytes) {
  int i;
  if (!controller_access()) return 1;
  for (i = 0; i < count; ++i) {
    unsigned char c = (unsigned char)strtoul(bytes[i], NULL, 16);
    inject_bytes(&c, 1);
  }
  return 0;
}

/* Set 1 to set 2 for codes 00-7F (the keyboard's own codes of the keys a
 * translating controller turns into set 1). */
static const unsigned char kSet2OfSet1[128] = {
    0x00, 0x76, 0x16, 0x1E, 0x26, 0x25, 0x2E, 0x36, 0x3D, 0x3E, 0x46, 0x45, 0x4E, 0x55, 0x66, 0x0D,
    0x15, 0x1D, 0x24, 0x2D, 0x2C, 0x35, 0x3C, 0x43, 0x44, 0x4D, 0x54, 0x5B, 0x5A, 0x14, 0x1C, 0x1B,
    0x23, 0x2B, 0x34, 0x33, 0x3B, 0x42, 0x4B, 0x4C, 0x52, 0x0E, 0x12, 0x5D, 0x1A, 0x22, 0x21, 0x2A,
    0x32, 0x31, 0x3A, 0x41, 0x49, 0x4A, 0x59, 0x7C, 0x11, 0x29, 0x58, 0x05, 0x06, 0x04, 0x0C, 0x03,
    0x0B, 0x02, 0x0A, 0x01, 0x09, 0x77, 0x7E, 0x6C, 0x75, 0x7D, 0x7B, 0x6B, 0x73, 0x74, 0x79, 0x69,
    0x72, 0x7A, 0x70, 0x71, 0x7F, 0x60, 0x61, 0x78, 0x07, 0x0F, 0x17, 0x1F, 0x27, 0x2F, 0x37, 0x3F,
    0x47, 0x4F, 0x56, 0x5E, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40, 0x48, 0x50, 0x57, 0x6F,
    0x13, 0x19, 0x39, 0x51, 0x53, 0x5C, 0x5F, 0x62, 0x63, 0x64, 0x65, 0x67, 0x68, 0x6A, 0x6D, 0x6E,
};

/* The US layout: a character's set-1 make code, and whether Shift is held. */
struct UsKey {
  char c;
  unsigned char code;
  int shift;
};
static const struct UsKey kUsKeys[] = {
    {'1', 0x02, 0}, {'2', 0x03, 0}, {'3', 0x04, 0}, {'4', 0x05, 0}, {'5', 0x06, 0},
    {'6', 0x07, 0}, {'7', 0x08, 0}, {'8', 0x09, 0}, {'9', 0x0A, 0}, {'0', 0x0B, 0},
    {'!', 0x02, 1}, {'@', 0x03, 1}, {'#', 0x04, 1}, {'$', 0x05, 1}, {'%', 0x06, 1},
    {'^', 0x07, 1}, {'&', 0x08, 1}, {'*', 0x09, 1}, {'(', 0x0A, 1}, {')', 0x0B, 1},
    {'-', 0x0C, 0}, {'_', 0x0C, 1}, {'=', 0x0D, 0}, {'+', 0x0D, 1}, {';', 0x27, 0},
    {':', 0x27, 1}, {'\'', 0x28, 0}, {'"', 0x28, 1}, {',', 0x33, 0}, {'<', 0x33, 1},
    {'.', 0x34, 0}, {'>', 0x34, 1}, {'/', 0x35, 0}, {'?', 0x35, 1}, {' ', 0x39, 0},
};
static const char kQwertyRows[] = "qwertyuiop\0asdfghjkl\0zxcvbnm";
static const unsigned char kRowStarts[] = {0x10, 0x1E, 0x2C};
enum { kLeftShift = 0x2A };

/* The set-1 make code of `c` and whether it needs Shift; 0 when the US
 * layout has no such character. */
static unsigned char us_key(char c, int *shift) {
  size_t i, row = 0, column = 0;
  char lower = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
  for (i = 0; i < sizeof kUsKeys / sizeof kUsKeys[0]; ++i) {
    if (kUsKeys[i].c == c) { *shift = kUsKeys[i].shift; return kUsKeys[i].code; }
  }
  for (i = 0; i < sizeof kQwertyRows; ++i, ++column) {
    if (kQwertyRows[i] == 0) { ++row; column = (size_t)-1; continue; }
    if (kQwertyRows[i] == lower) {
      *shift = c != lower;
      return (unsigned char)(kRowStarts[row] + column);
    }
  }
  return 0;
}

/* A key pressed and released, as a set-1 or set-2 keyboard sends it. */
static size_t stroke(unsigned char code, int release, int set2, unsigned char *out) {
  if (!set2) { out[0] = (unsigned char)(release ? code | 0x80 : code); return 1; }
  if (!release) { out[0] = kSet2OfSet1[code]; return 1; }
  out[0] = 0xF0;
  out[1] = kSet2OfSet1[code];
  return 2;
}

/* TEXT's strokes after the `n` bytes already in `bytes`; the new count, 0
 * when a character has no US key. */
static size_t type_text(const char *text, int set2, unsigned char *bytes, size_t n,
                        size_t size) {
  const char *p;
  for (p = text; *p && n + 16 < size; ++p) {
    int shift = 0;
    unsigned char code = us_key(*p, &shift);
    if (!code) { fprintf(stderr, "evtool: no US key types '%c'\n", *p); return 0; }
    if (shift) n += stroke(kLeftShift, 0, set2, bytes + n);
    n += stroke(code, 0, set2, bytes + n);
    n += stroke(code, 1, set2, bytes + n);
    if (shift) n += stroke(kLeftShift, 1, set2, bytes + n);
  }
  return n;
}

static int cmd_kbdtype(int set2, const char *text) {
  unsigned char bytes[4096];
  size_t n = type_text(text, set2, bytes, 0, sizeof bytes);
  if (n == 0 && *text) return 2;
  if (!controller_access()) return 1;
  inject_bytes(bytes, n);
  return 0;
}

static int cmd_kbdframe(int set2, const char *key_text, const char *text) {
  unsigned char bytes[4096], key = (unsigned char)strtoul(key_text, NULL, 16);
  size_t n = 0;
  n += stroke(key, 0, set2, bytes + n);
  n += stroke(key, 1, set2, bytes + n);
  n = type_text(text, set2, bytes, n, sizeof bytes);
  if (n == 0) return 2;
  n += stroke(key, 0, set2, bytes + n);
  n += stroke(key, 1, set2, bytes + n);
  if (!controller_access()) return 1;
  inject_bytes(bytes, n);
  return 0;
}

static int usage(void) {
  fprintf(stderr, "usage: see the head of tests/kernel/tools/evtool.c\n");
  return 2;
}

int main(int argc, char **argv) {
  const char *cmd = argc > 1 ? argv[1] : "";
  int set2 = 0;
  if (!strcmp(cmd, "kbdinject") || !strcmp(cmd, "kbdframe") || !strcmp(cmd, "kbdtype")) {
    while (argc > 3 && argv[2][0] == '-') {
      if (!strcmp(argv[2], "-g")) { gap_us = atoi(argv[3]) * 1000; argv += 2; argc -= 2; }
      else if (!strcmp(argv[2], "-2")) { set2 = 1; ++argv; --argc; }
      else return usage();
    }
  }
  if (!strcmp(cmd, "list") && argc == 2) return cmd_list();
  if (!strcmp(cmd, "find") && argc == 3) return cmd_find(argv[2]);
  if (!strcmp(cmd, "wait") && argc == 4) return cmd_wait(argv[2], atof(argv[3]));
  if (!strcmp(cmd, "read") && (argc == 4 || argc == 5))
    return cmd_read(argv[2], atof(argv[3]), argc == 5 ? atoi(argv[4]) : -1);
  if (!strcmp(cmd, "grabtest") && argc == 3) return cmd_grabtest(argv[2]);
  if (!strcmp(cmd, "getkey") && argc == 4) return cmd_getkey(argv[2], argv[3]);
  if (!strcmp(cmd, "down") && argc == 3) return cmd_down(argv[2]);
  if (!strcmp(cmd, "leds") && argc == 3) return cmd_leds(argv[2]);
  if (!strcmp(cmd, "sendled") && argc == 5) return cmd_sendled(argv[2], atoi(argv[3]), atoi(argv[4]));
  if (!strcmp(cmd, "rawsend") && argc >= 4) return cmd_rawsend(argv[2], argc - 3, argv + 3);
  if (!strcmp(cmd, "kbdinject") && argc >= 3) return cmd_kbdinject(argc - 2, argv + 2);
  if (!strcmp(cmd, "kbdtype") && argc == 3) return cmd_kbdtype(set2, argv[2]);
  if (!strcmp(cmd, "kbdframe") && argc == 4) return cmd_kbdframe(set2, argv[2], argv[3]);
  return usage();
}
