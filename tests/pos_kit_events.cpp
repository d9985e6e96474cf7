// A till program on the POS developer's kit, as the end-to-end tests need
// one: it loads the kit by name, opens it (the language from the keyboard's
// header), and prints "ready"; then, from a poll() loop on the kit's
// descriptor, one line per event:
//
//   card status=0 tracks=7 account=4111111111111111 surname=... first=...
//        middle=... title=... expiry=2912 service=101 disc1=... disc2=...
//        track3=... | card 411111******1111 ... (the event's text)
//   barcode symbology=1 check=1 name=EAN-13 text=... | barcode ...
//   keylock position=3 (kit 3) | key lock 3
//   function-card ... | function card ...
//   error code=1 lost=0 type=1 | error: ...
//
// A test program prints the account number through the field that names
// it, to check the parse; a till would not. `--card-tracks N` sets the
// tracks a swipe brings. Ends at SIGTERM with "bye".
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>

#include <string>

#include "platform/module.h"

#define QDV_QDVPOS_NO_PROTOTYPES
#include "common/qdvpos.h"

namespace {

struct Kit {
  QdvposOpenProc open;
  QdvposVoidProc close, language, event_fd, dispatch, keylock_position;
  QdvposNextEventProc next_event;
  QdvposSetOptionProc set_option;
  QdvposEventTextProc event_text;
  QdvposErrorTextProc error_text;
} kit;

const char* const kLanguages[] = {"US", "GR", "FR", "UK", "SG", "SF", "IT", "SP"};

void PrintTrack(const char* prefix, const QdvposTrack& track) {
  printf(" %s=%d", prefix, track.status);
}

void Print(const QdvposEvent& event) {
  char text[1024];
  kit.event_text(&event, text, sizeof text);
  switch (event.kind) {
    case QDVPOS_EVENT_CARD: {
      const QdvposCard& c = event.data.card;
      printf("card status=%d tracks=%u account=%s surname=%s first=%s middle=%s "
             "title=%s expiry=%s service=%s disc1=%s disc2=%s track3=%s",
             c.status, c.tracks, c.account_number, c.track1.surname,
             c.track1.first_name, c.track1.middle_name, c.track1.title, c.expiry,
             c.service_code, c.track1.discretionary, c.track2.discretionary,
             c.track3);
      PrintTrack("t1", c.track1);
      PrintTrack("t2", c.track2);
      break;
    }
    case QDVPOS_EVENT_BARCODE:
      printf("barcode symbology=%d check=%d name=%s text=%s",
             event.data.barcode.symbology, event.data.barcode.check_digit,
             event.data.barcode.symbology_name, event.data.barcode.text);
      break;
    case QDVPOS_EVENT_KEYLOCK:
      printf("keylock position=%d (kit %d)", event.data.keylock.position,
             kit.keylock_position());
      break;
    case QDVPOS_EVENT_FUNCTION_CARD:
      printf("function-card %s", event.data.function_card.text);
      break;
    default:
      printf("error code=%d lost=%u type=%u", event.data.error.code,
             event.data.error.lost, event.data.error.data_type);
      break;
  }
  printf(" | %s\n", text);
}

template <class F>
bool Bind(const platform::Module& module, const char* name, F* slot) {
  *slot = module.Function<F>(name);
  if (*slot == nullptr) fprintf(stderr, "the kit lacks %s\n", name);
  return *slot != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int card_tracks = -1;
  if (argc == 3 && strcmp(argv[1], "--card-tracks") == 0) card_tracks = atoi(argv[2]);
  std::string error;
  platform::Module library = platform::Module::Load("QDVPOS.DLL", &error);
  if (!library.ok()) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!Bind(library, "qdvpos_open", &kit.open) || !Bind(library, "qdvpos_close", &kit.close) ||
      !Bind(library, "qdvpos_language", &kit.language) ||
      !Bind(library, "qdvpos_event_fd", &kit.event_fd) ||
      !Bind(library, "qdvpos_dispatch", &kit.dispatch) ||
      !Bind(library, "qdvpos_keylock_position", &kit.keylock_position) ||
      !Bind(library, "qdvpos_next_event", &kit.next_event) ||
      !Bind(library, "qdvpos_set_option", &kit.set_option) ||
      !Bind(library, "qdvpos_event_text", &kit.event_text) ||
      !Bind(library, "qdvpos_error_text", &kit.error_text)) {
    return 1;
  }
  if (kit.open("AT", QDVPOS_LANGUAGE_FROM_HEADER) != QDVPOS_OK) {
    fprintf(stderr, "qdvpos_open: %s\n", kit.error_text());
    return 1;
  }
  if (card_tracks >= 0) kit.set_option(QDVPOS_OPTION_CARD_TRACKS, card_tracks);
  printf("language %s\n", kLanguages[kit.language()]);

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  pollfd waits[2] = {{kit.event_fd(), POLLIN, 0},
                     {signalfd(-1, &stop, SFD_CLOEXEC), POLLIN, 0}};
  printf("ready\n");
  while (poll(waits, 2, -1) >= 0 && waits[1].revents == 0) {
    kit.dispatch();
    QdvposEvent event;
    while (kit.next_event(&event) == QDVPOS_OK) Print(event);
  }
  kit.close();
  printf("bye\n");
  return 0;
}
