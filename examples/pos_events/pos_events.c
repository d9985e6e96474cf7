/* pos-events: the smallest till program that uses the POS keyboard's card
 * reader, barcode input, key lock and customer display, in C, with a plain
 * poll() loop.
 *
 * It loads the device service library by name, opens it, sets the language
 * the library reads the keyboard's typing in from the keyboard's own header,
 * registers a callback for every kind of reader data, writes a greeting to
 * the customer display and then prints each event as one line on stdout:
 *
 *     language US (from the keyboard's header)
 *     ready
 *     track1 %B4711000012345678^DOE/JOHN^2912101?
 *     track2 ;4711000012345678=29121010000?
 *     barcode 4006381333931
 *     keylock 2
 *
 * The text after the event's name is the reader's data, converted from the
 * keyboard's code page (850) to UTF-8; a control character shows as \xNN
 * and a backslash as \\, so one event is always one line. A barcode is
 * acknowledged with a beep, as a till does. SIGINT or SIGTERM end it
 * ("bye").
 *
 *     pos-events [--language US|GR|FR|UK|SG|SF|IT|SP] [--interface TEXT]
 *
 * --language skips reading the header (a virtual keyboard whose
 * `language=` setting differs from its keytable's, say); --interface is the
 * interface text the header is read over ("AT" unless given).
 *
 * Build: cc -I<tool set> pos_events.c -ldl. The libraries are loaded from
 * the program's own folder when they are there (as the tool set's programs
 * find each other), else from the dynamic linker's path. */
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

/* Both headers declare a qdv_set_interface of their own: take only their
 * types and constants, the functions are bound by name. */
#define QDV_QDVFUNC_NO_PROTOTYPES
#define QDV_QDVI32_NO_PROTOTYPES
#include "common/qdvfunc.h"
#include "common/qdvi32.h"

static const char *const kLanguages[] = {"US", "GR", "FR", "UK",
                                         "SG", "SF", "IT", "SP"};
enum { kLanguageCount = 8 };

/* The device service library's functions this program uses. */
static struct {
  QdvfuncByteProc open;
  QdvfuncByteProc close;
  QdvSetLanguageProc set_language;
  QdvEventFdProc event_fd;
  QdvDispatchProc dispatch;
  QdvfuncByteProc beep;
  QdvfuncByteProc display_open;
  QdvfuncByteProc display_close;
  QdvDisplayProc display;
  QdvCallbackRegisterProc on_track[3];
  QdvCallbackRegisterProc on_barcode;
  QdvCallbackRegisterProc on_keylock;
  QdvCallbackRegisterProc on_function_card;
  QdvGetDataCaptureProc track[3];
  QdvGetDataCaptureProc barcode;
  QdvGetDataCaptureProc keylock;
  QdvGetDataCaptureProc function_card;
} qdv;

static iconv_t to_utf8 = (iconv_t)-1;

/* Loads `file` from this program's folder, else by the dynamic linker's
 * search. */
static void *load_library(const char *file) {
  char path[4096];
  void *library;
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    char *slash;
    path[n] = '\0';
    slash = strrchr(path, '/');
    if (slash != NULL && (size_t)(slash + 1 - path) + strlen(file) < sizeof path) {
      strcpy(slash + 1, file);
      library = dlopen(path, RTLD_NOW);
      if (library != NULL) return library;
    }
  }
  library = dlopen(file, RTLD_NOW);
  if (library == NULL) fprintf(stderr, "pos-events: %s\n", dlerror());
  return library;
}

/* Binds `name` into `*slot`; false (with a message) when it is missing. */
static int bind_function(void *library, const char *name, void *slot) {
  void *function = dlsym(library, name);
  if (function == NULL) {
    fprintf(stderr, "pos-events: the library lacks %s\n", name);
    return 0;
  }
  memcpy(slot, &function, sizeof function);
  return 1;
}

static int bind_service(void *lib) {
  return bind_function(lib, "qdv_open", &qdv.open) &&
         bind_function(lib, "qdv_close", &qdv.close) &&
         bind_function(lib, "qdv_set_language", &qdv.set_language) &&
         bind_function(lib, "qdv_event_fd", &qdv.event_fd) &&
         bind_function(lib, "qdv_dispatch", &qdv.dispatch) &&
         bind_function(lib, "qdv_beep", &qdv.beep) &&
         bind_function(lib, "qdv_display_open", &qdv.display_open) &&
         bind_function(lib, "qdv_display_close", &qdv.display_close) &&
         bind_function(lib, "qdv_display", &qdv.display) &&
         bind_function(lib, "qdv_msr_callback_track1", &qdv.on_track[0]) &&
         bind_function(lib, "qdv_msr_callback_track2", &qdv.on_track[1]) &&
         bind_function(lib, "qdv_msr_callback_track3", &qdv.on_track[2]) &&
         bind_function(lib, "qdv_callback_barcode", &qdv.on_barcode) &&
         bind_function(lib, "qdv_callback_keylock", &qdv.on_keylock) &&
         bind_function(lib, "qdv_callback_functioncard", &qdv.on_function_card) &&
         bind_function(lib, "qdv_msr_get_track1", &qdv.track[0]) &&
         bind_function(lib, "qdv_msr_get_track2", &qdv.track[1]) &&
         bind_function(lib, "qdv_msr_get_track3", &qdv.track[2]) &&
         bind_function(lib, "qdv_get_barcode", &qdv.barcode) &&
         bind_function(lib, "qdv_get_keylock", &qdv.keylock) &&
         bind_function(lib, "qdv_get_functioncard", &qdv.function_card);
}

/* One event line: its name, a blank, the data as UTF-8. */
static void print_event(const char *name, const uint8_t *data, int32_t count) {
  char utf8[4 * QDVFUNC_BUFFER_SIZE];
  size_t size = count < 0 ? 0 : (size_t)count;
  size_t length = 0;
  size_t i;
  if (size >= QDVFUNC_BUFFER_SIZE) size = QDVFUNC_BUFFER_SIZE - 1;
  if (to_utf8 != (iconv_t)-1) {
    char *in = (char *)data;
    char *out = utf8;
    size_t in_left = size;
    size_t out_left = sizeof utf8;
    if (iconv(to_utf8, &in, &in_left, &out, &out_left) != (size_t)-1)
      length = (size_t)(out - utf8);
    else
      to_utf8 = (iconv_t)-1; /* not expected; from now on the bytes as they are */
  }
  if (to_utf8 == (iconv_t)-1) {
    memcpy(utf8, data, size);
    length = size;
  }
  printf("%s ", name);
  for (i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)utf8[i];
    if (c < 0x20 || c == 0x7F) {
      printf("\\x%02X", c);
    } else if (c == '\\') {
      printf("\\\\");
    } else {
      putchar(c);
    }
  }
  putchar('\n');
}

static void QDV_STDCALL on_track1(int32_t n) { print_event("track1", qdv.track[0](), n); }
static void QDV_STDCALL on_track2(int32_t n) { print_event("track2", qdv.track[1](), n); }
static void QDV_STDCALL on_track3(int32_t n) { print_event("track3", qdv.track[2](), n); }
static void QDV_STDCALL on_barcode(int32_t n) {
  print_event("barcode", qdv.barcode(), n);
  qdv.beep();
}
static void QDV_STDCALL on_keylock(int32_t n) { print_event("keylock", qdv.keylock(), n); }
static void QDV_STDCALL on_function_card(int32_t n) {
  print_event("function-card", qdv.function_card(), n);
}

static int language_named(const char *name) {
  int i;
  for (i = 0; i < kLanguageCount; ++i)
    if (strcmp(name, kLanguages[i]) == 0) return i;
  return -1;
}

/* The keyboard's language from its header record (the interface library's
 * get_qdv_header): bits 4-7 of its byte 4. -1 (with a message) when the
 * header cannot be read. */
static int header_language(const char *interface_text) {
  char record[QDVI32_RECORD_SIZE + 4];
  uint8_t header[8] = {0};
  GetQdvHeaderProc get_header;
  int32_t result;
  int language = -1;
  void *qdvi32 = load_library("libqdvi32.so");
  if (qdvi32 == NULL) return -1;
  if (bind_function(qdvi32, "get_qdv_header", &get_header)) {
    snprintf(record, sizeof record, "%s", interface_text);
    result = get_header(header, record);
    if (result == 0 && header[4] >> 4 < kLanguageCount) {
      language = header[4] >> 4;
    } else {
      fprintf(stderr,
              "pos-events: cannot read the keyboard's header (%d: %s); "
              "name its language with --language\n",
              (int)result, record);
    }
  }
  dlclose(qdvi32);
  return language;
}

/* SIGINT and SIGTERM as a descriptor the loop polls beside the library's. */
static int stop_signals(void) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &stop, NULL) != 0) return -1;
  return signalfd(-1, &stop, SFD_CLOEXEC);
}

static int usage(void) {
  fprintf(stderr,
          "usage: pos-events [--language US|GR|FR|UK|SG|SF|IT|SP] "
          "[--interface TEXT]\n");
  return 2;
}

int main(int argc, char **argv) {
  const char *interface_text = "AT";
  int language = -1;
  int stop;
  int i;
  void *library;
  struct pollfd waits[2];

  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--language") == 0 && i + 1 < argc) {
      language = language_named(argv[++i]);
      if (language < 0) return usage();
    } else if (strcmp(argv[i], "--interface") == 0 && i + 1 < argc) {
      interface_text = argv[++i];
    } else {
      return usage();
    }
  }
  setvbuf(stdout, NULL, _IOLBF, 0); /* one event, one line, at once */
  to_utf8 = iconv_open("UTF-8", "CP850");

  library = load_library("libqdvfunc.so");
  if (library == NULL) return 1;
  if (!bind_service(library)) return 1;
  if (qdv.open() != 0) {
    fprintf(stderr, "pos-events: qdv_open failed\n");
    return 1;
  }

  if (language >= 0) {
    printf("language %s (from --language)\n", kLanguages[language]);
  } else {
    language = header_language(interface_text);
    if (language < 0) return 1;
    printf("language %s (from the keyboard's header)\n", kLanguages[language]);
  }
  qdv.set_language((uint32_t)language);

  qdv.on_track[0](on_track1);
  qdv.on_track[1](on_track2);
  qdv.on_track[2](on_track3);
  qdv.on_barcode(on_barcode);
  qdv.on_keylock(on_keylock);
  qdv.on_function_card(on_function_card);

  /* The greeting: written into the library's screen, sent by its refresh
   * timer from within the loop below. */
  if (qdv.display_open() == 0) {
    qdv.display("Welcome", 1, 1);
    qdv.display("Please swipe your card", 2, 1);
  } else {
    fprintf(stderr, "pos-events: the customer display did not open\n");
  }

  stop = stop_signals();
  waits[0].fd = qdv.event_fd();
  waits[0].events = POLLIN;
  waits[1].fd = stop;
  waits[1].events = POLLIN;
  if (waits[0].fd < 0 || stop < 0) {
    fprintf(stderr, "pos-events: cannot wait for events\n");
    return 1;
  }
  printf("ready\n");

  for (;;) {
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      perror("pos-events: poll");
      break;
    }
    if (waits[1].revents != 0) break;
    if (waits[0].revents != 0) qdv.dispatch(); /* hook, timers, callbacks */
  }

  qdv.display_close();
  qdv.close();
  dlclose(library);
  if (to_utf8 != (iconv_t)-1) iconv_close(to_utf8);
  printf("bye\n");
  return 0;
}
