// What a program and the till's keyboard service (qdvd) say to each other
// over the service's socket: the one definition both sides build on.
//
// The service holds the PS/2 POS keyboard's port on serio_raw from its start
// to its stop and gives the system a keyboard through uinput. Programs reach
// the keyboard through it: the bytes the interface library sends (each one
// answered as the filter driver answered it on Windows: FA, FE, or nothing
// in time), the keystrokes their hook chains see, and the keyboard held for
// a transfer.
//
// Transport: a Unix SOCK_SEQPACKET socket (kServiceSocket; [service]
// socket= in qdv.ini names another), so one send is one message. Every
// message is a Message of exactly sizeof(Message) bytes; a message of
// another size or an unknown type ends the connection. The service checks
// each peer's credentials (SO_PEERCRED and its groups): root, the service's
// own user, and members of the group qdv are served.
//
// A conversation:
//   program                         service
//   kHello {version}           ->
//                              <-   kWelcome {version, port, scancode set}
//   kSend {byte}               ->   (writes the byte, waits for its answer)
//                              <-   kAnswer {status, byte}
//   kWatchKeys {on}            ->   (the program's hook chain wants keys)
//                              <-   kKey {sequence, bytes, key, value}
//   kVerdict {sequence, ...}   ->   (swallowed, or passed on)
//   kHold                      ->   (the keyboard for one transfer)
//                              <-   kHeld {status}
//   kRelease                   ->
//   kStatus                    ->
//                              <-   kStatusReport {...}
// A program sends one request that expects a reply (kHello, kSend, kHold,
// kStatus) at a time and waits for its reply; kKey messages may come in
// between, at any time while it watches keys.
//
// Keys. The service decodes the keyboard's own scancodes (set 1, or set 2
// translated as the controller would), so frames and typed replies never
// depend on the kernel's key map. Each key event is offered to the hook
// chains of the programs that watch keys, one program at a time: the
// program that holds the keyboard for a transfer first, then the newest
// watcher first (as a system-wide hook chain is called, the program that
// opened the device service library last first). A program answers every
// kKey with a kVerdict: swallowed, the key goes no further; passed, it goes
// to the next program, and what no program swallowed goes on to the system
// keyboard (uinput), in the order the keyboard typed it. A program that
// gives no verdict within kVerdictWaitMs is taken to have passed the key
// and is not waited for until it answers again; meanwhile it is still sent
// every key (its verdicts then decide nothing), so a program that was only
// slow reads its frames whole. With no program watching, keys go straight
// on.
//
// Holding. kHold gives the program the keyboard for one transfer (a
// download, an upload, a command of qdv or kdl on the PS/2 path): until its
// kRelease, or the end of its connection, the bytes of other programs wait,
// at most kHeldWaitMs, then fail with kBusy ("the keyboard is being
// programmed"); the holder's hook chain is offered every key first, so the
// keyboard's typed replies go to the program that asked. A kHold while
// another program holds waits the same bound.
//
// Versions: a kHello of another version is answered with kWelcome of the
// service's own and the connection ends; kVersion grows with any change.
#ifndef QDV_COMMON_QDVD_PROTOCOL_H_
#define QDV_COMMON_QDVD_PROTOCOL_H_

#include <stdint.h>

namespace qdvd {

inline constexpr char kServiceSocket[] = "/run/qdv/qdvd.sock";
inline constexpr uint32_t kVersion = 1;

// Bounds, in the platform clock's milliseconds (QDV_TIME_SCALE scales them).
// A PS/2 keyboard answers a byte within 20 ms; Linux's own driver waits far
// longer before it gives up.
inline constexpr uint32_t kAnswerWaitMs = 500;
// How long a program's byte or hold waits for another program's transfer.
inline constexpr uint32_t kHeldWaitMs = 3000;
// How long a key waits for one program's verdict.
inline constexpr uint32_t kVerdictWaitMs = 1000;

// The text a program shows for kBusy.
inline constexpr char kBusyText[] = "the keyboard is being programmed";

enum class MessageType : uint8_t {
  // program -> service
  kHello = 1,
  kSend = 2,
  kWatchKeys = 3,
  kVerdict = 4,
  kHold = 5,
  kRelease = 6,
  kStatus = 7,
  // service -> program
  kWelcome = 64,
  kAnswer = 65,
  kKey = 66,
  kHeld = 67,
  kStatusReport = 68,
};

// kAnswer and kHeld.
enum class Status : uint8_t {
  kOk = 0,          // kAnswer: `byte` is the keyboard's answer; kHeld: held
  kNoAnswer = 1,    // the keyboard did not answer in time
  kBusy = 2,        // another program holds the keyboard (kBusyText)
  kNoKeyboard = 3,  // the service has no keyboard now (being taken up again)
};

// kVerdict.
enum class Verdict : uint8_t {
  kPassed = 0,
  kSwallowed = 1,
};

inline constexpr int kMaxKeyBytes = 3;   // the longest set-1 keystroke
inline constexpr int kPortNameSize = 48;  // with its NUL

struct Message {
  MessageType type;
  uint8_t status;   // Status (kAnswer, kHeld), Verdict (kVerdict), on/off (kWatchKeys)
  uint8_t byte;     // kSend, kAnswer: the byte; kWelcome, kStatusReport: scancode set 1 or 2
  uint8_t count;    // kKey: bytes used of `bytes`
  uint32_t version;   // kHello, kWelcome
  uint32_t sequence;  // kKey, kVerdict: the key event's number
  uint16_t key;       // kKey: the Linux key code (KEY_*), 0 for none
  int16_t value;      // kKey: 0 release, 1 press, 2 the keyboard's repeat
  uint8_t bytes[kMaxKeyBytes];  // kKey: the key event's set-1 bytes
  uint8_t reserved;
  // kStatusReport: the programs connected, those watching keys, the
  // holder's process id (0: none).
  uint16_t programs;
  uint16_t watchers;
  int32_t holder;
  char port[kPortNameSize];  // kWelcome, kStatusReport: the port, NUL-ended
};
static_assert(sizeof(Message) == 76, "the message is the protocol");

}  // namespace qdvd

#endif  // QDV_COMMON_QDVD_PROTOCOL_H_
