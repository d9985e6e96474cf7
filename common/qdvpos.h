// Exports of the POS developer's kit "QDVPOS.DLL" (libqdvpos.so): the
// keyboard's reader data as a till program wants it, on top of the device
// service library "QDVFUNC.DLL" (common/qdvfunc.h), which the kit loads by
// name from its own folder. docs/pos-developers.md shows it at work; the
// Python package `qdv` wraps it.
//
// What the kit gives:
//   - Cards parsed: ISO/IEC 7813 track 1 (format B) and track 2 into their
//     fields, the account number checked with the Luhn algorithm; a track
//     that does not parse gives its reason (which field, which character)
//     and no fields at all. Track 3 stays raw text. A swipe is one card
//     event with all the tracks it brought.
//   - Barcodes with their symbology: EAN-13, EAN-8, UPC-A and UPC-E by
//     length and check digit (a wrong check digit is reported as such),
//     anything else "unknown" unless a barcode rule (the prefix or suffix the
//     keytable or the scanner puts around the code) names it.
//   - One queue of typed events (card, barcode, key lock, function card,
//     error) in arrival order: each datum is taken from the device service
//     library at its callback, so a second scan never replaces the first.
//     Taken one at a time (qdvpos_next_event) or delivered to one callback
//     (qdvpos_set_event_callback); delivery can be frozen.
//   - The key lock's position, readable at any time.
//
// THE ACCOUNT NUMBER. A card's full account number is in the fields named
// account_number and nowhere else the kit writes: its text form
// (qdvpos_event_text, qdvpos_card_text) and the kit's log lines show the
// masked number (first six and last four digits; a number shorter than 16
// digits shows fewer leading digits, so at least six stay hidden), never the
// track text, the discretionary data or track 3. The kit keeps no copy of a
// track once its event is taken: its own copies and the device service
// library's track buffers are wiped. Wipe the program's copy with
// qdvpos_clear_event when done with it.
//
// THE DEVICE SERVICE LIBRARY'S CALLBACKS. qdvpos_open registers the six data
// callbacks of "QDVFUNC.DLL" for the kit, so a program that uses the kit
// registers none of its own (each would replace the kit's), and opens and
// closes that library through the kit only. Everything else of it (the
// customer display, the beeper, the reader commands) the program calls as
// before.
//
// THREADS AND THE LOOP. Like the device service library, the kit has no
// threads: it runs on the program's thread, the one that called
// qdvpos_open, inside the program's loop. qdvpos_event_fd is one descriptor
// that polls readable when the device service library has something due or
// an event can be delivered; the program calls qdvpos_dispatch then (a
// poll() loop, a GLib source, a Qt QSocketNotifier, asyncio's add_reader).
// While it is open, the calls that work on the open kit fail from another
// thread with QDVPOS_ERR_WRONG_THREAD. The parse and text functions keep no
// state and may be called from any thread; the options and the barcode
// rules are the kit's state, set on its thread (or before qdvpos_open). The
// event callback and qdvpos_next_event never run inside the device service
// library's hook: data is queued there and delivered from qdvpos_dispatch.
//
// THE LANGUAGE. The keyboard types its data on the layout of its language
// and the device service library reads it back through the language it is
// set to. qdvpos_open reads the keyboard's language from its header (the
// interface library's get_qdv_header, bits 4-7 of byte 4) and sets it; when
// the program later sets another (qdv_set_language), the next dispatch
// queues one error event QDVPOS_ERROR_LANGUAGE for that change.
//
// TEXT. Every text in and out is in the keyboard's code page, 850, as the
// device service library's; the account number, expiry and service code
// are digits.
//
// RESULTS. 0 (QDVPOS_OK) or a positive value is success, a negative
// QDVPOS_ERR_* a failure (qdvpos_error_text says more). Nothing is thrown
// across an export.
#ifndef QDV_COMMON_QDVPOS_H_
#define QDV_COMMON_QDVPOS_H_

#include <stdint.h>

#include "calling_convention.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Results ----------------------------------------------------------------

enum {
  QDVPOS_OK = 0,
  QDVPOS_NO_EVENT = 1,             // qdvpos_next_event: nothing to deliver now
  QDVPOS_ERR_ARGUMENT = -1,        // a null pointer, a value out of range
  QDVPOS_ERR_NOT_OPEN = -2,        // qdvpos_open has not succeeded
  QDVPOS_ERR_ALREADY_OPEN = -3,
  QDVPOS_ERR_NO_SERVICE = -4,      // "QDVFUNC.DLL" cannot be loaded or lacks an export
  QDVPOS_ERR_SERVICE_OPEN = -5,    // qdv_open failed
  QDVPOS_ERR_HEADER = -6,          // the keyboard's header could not be read
  QDVPOS_ERR_WRONG_THREAD = -7,    // not the thread that called qdvpos_open
  QDVPOS_ERR_RULES_FULL = -8,      // QDVPOS_MAX_BARCODE_RULES rules already
  QDVPOS_ERR_SYSTEM = -9,          // the event descriptor could not be made
  QDVPOS_ERR_INTERNAL = -10        // the kit failed inside (no memory)
};

// Bounds.
enum {
  // Events the queue keeps; one more arriving is lost, and an error event
  // QDVPOS_ERROR_EVENTS_LOST takes its place in the queue, counting it and
  // every further one lost until the queue has room again.
  QDVPOS_QUEUE_BOUND = 256,
  QDVPOS_MAX_BARCODE_RULES = 16,
  QDVPOS_AFFIX_SIZE = 32,           // a rule's prefix or suffix, NUL included
  QDVPOS_TEXT_SIZE = 512,           // a reader's text, as the library's buffers
  QDVPOS_ACCOUNT_NUMBER_SIZE = 20,  // up to 19 digits
  QDVPOS_NAME_PART_SIZE = 27,       // track 1's name field holds up to 26
  QDVPOS_DISCRETIONARY_SIZE = 80,   // track 1 holds 79 characters in all
  QDVPOS_REASON_SIZE = 160,
  QDVPOS_SYMBOLOGY_NAME_SIZE = 32
};

// qdvpos_open's language: read it from the keyboard's header.
enum { QDVPOS_LANGUAGE_FROM_HEADER = -1 };

// ---- Cards --------------------------------------------------------------------

// Why a track did not give its fields.
enum {
  QDVPOS_TRACK_OK = 0,
  QDVPOS_TRACK_NOT_READ = 1,          // the swipe brought no such track
  QDVPOS_TRACK_EMPTY = 2,
  QDVPOS_TRACK_TOO_LONG = 3,          // longer than the track holds (79, 40)
  QDVPOS_TRACK_BAD_SENTINEL = 4,      // a start sentinel without an end, ...
  QDVPOS_TRACK_BAD_LRC = 5,           // the character after the end sentinel
  QDVPOS_TRACK_BAD_CHARACTER = 6,     // outside the track's character set
  QDVPOS_TRACK_UNKNOWN_FORMAT = 7,    // track 1's format code is not B
  QDVPOS_TRACK_MISSING_SEPARATOR = 8, // a field separator ('^', '=') missing
  QDVPOS_TRACK_BAD_FIELD = 9,         // a field's length or digits
  QDVPOS_TRACK_BAD_CHECK_DIGIT = 10   // the account number fails Luhn
};

// One track's fields (tracks 1 and 2; only track 1 has a name). Either all
// fields are filled (status QDVPOS_TRACK_OK) or none are and `reason` says
// why. A field the card leaves out (ISO/IEC 7813 marks an absent expiry or
// service code by a field separator) is "".
typedef struct QdvposTrack {
  int32_t status;                                     // QDVPOS_TRACK_*
  char reason[QDVPOS_REASON_SIZE];                    // "" when OK
  char account_number[QDVPOS_ACCOUNT_NUMBER_SIZE];    // the full number
  char masked_account_number[QDVPOS_ACCOUNT_NUMBER_SIZE];
  char expiry[5];                                     // YYMM
  char service_code[4];
  char discretionary[QDVPOS_DISCRETIONARY_SIZE];
  char surname[QDVPOS_NAME_PART_SIZE];
  char first_name[QDVPOS_NAME_PART_SIZE];
  char middle_name[QDVPOS_NAME_PART_SIZE];
  char title[QDVPOS_NAME_PART_SIZE];
} QdvposTrack;

// What a card as a whole came to.
enum {
  QDVPOS_CARD_OK = 0,           // tracks 1 and 2, as far as they came, parse and agree
  QDVPOS_CARD_UNREADABLE = 1,   // one of them does not parse (its reason)
  QDVPOS_CARD_DISAGREE = 2,     // both parse, with other numbers or expiries
  QDVPOS_CARD_NO_ACCOUNT = 3    // neither track 1 nor track 2 came
};

// One swipe. The card's own account number, expiry and service code are
// filled only when status is QDVPOS_CARD_OK; each track's record is filled
// whenever that track parsed.
typedef struct QdvposCard {
  int32_t status;                                     // QDVPOS_CARD_*
  uint32_t tracks;                                    // bit t-1: track t came
  char reason[QDVPOS_REASON_SIZE];                    // "" when OK
  char account_number[QDVPOS_ACCOUNT_NUMBER_SIZE];
  char masked_account_number[QDVPOS_ACCOUNT_NUMBER_SIZE];
  char expiry[5];
  char service_code[4];
  QdvposTrack track1;
  QdvposTrack track2;
  char track3[QDVPOS_TEXT_SIZE];                      // raw, "" when none came
} QdvposCard;

// ---- Barcodes -----------------------------------------------------------------

enum {
  QDVPOS_SYMBOLOGY_UNKNOWN = 0,
  QDVPOS_SYMBOLOGY_EAN13 = 1,
  QDVPOS_SYMBOLOGY_EAN8 = 2,
  QDVPOS_SYMBOLOGY_UPCA = 3,
  QDVPOS_SYMBOLOGY_UPCE = 4,
  QDVPOS_SYMBOLOGY_NAMED = 5    // named by a rule: see symbology_name
};

enum {
  QDVPOS_CHECK_NONE = 0,     // the symbology has no check digit the kit knows
  QDVPOS_CHECK_OK = 1,
  QDVPOS_CHECK_WRONG = 2,    // the last digit is not the code's check digit
  QDVPOS_CHECK_INVALID = 3   // a rule names EAN/UPC, but the text has not its
                             // length or is not all digits
};

typedef struct QdvposBarcode {
  int32_t symbology;                                  // QDVPOS_SYMBOLOGY_*
  int32_t check_digit;                                // QDVPOS_CHECK_*
  char symbology_name[QDVPOS_SYMBOLOGY_NAME_SIZE];    // "EAN-13", ..., "unknown"
  char text[QDVPOS_TEXT_SIZE];                        // the code, a rule's prefix and suffix taken off
  char raw[QDVPOS_TEXT_SIZE];                         // as the keyboard typed it
} QdvposBarcode;

// ---- Events -------------------------------------------------------------------

enum {
  QDVPOS_EVENT_CARD = 1,
  QDVPOS_EVENT_BARCODE = 2,
  QDVPOS_EVENT_KEYLOCK = 3,
  QDVPOS_EVENT_FUNCTION_CARD = 4,
  QDVPOS_EVENT_ERROR = 5
};

enum {
  // A frame of reader data was cut off by the start of another frame: its
  // data is lost (data_type names it).
  QDVPOS_ERROR_FRAME_CUT = 1,
  // A frame came whose text the kit cannot read (a key lock text that is no
  // position).
  QDVPOS_ERROR_FRAME_UNREADABLE = 2,
  // The queue was full: `lost` events were dropped here.
  QDVPOS_ERROR_EVENTS_LOST = 3,
  // The program set a language that differs from the keyboard's.
  QDVPOS_ERROR_LANGUAGE = 4
};

typedef struct QdvposKeylock {
  int32_t position;                 // 0..255
  char text[QDVPOS_TEXT_SIZE];      // as typed: the position in decimal digits
} QdvposKeylock;

typedef struct QdvposFunctionCard {
  char text[QDVPOS_TEXT_SIZE];
} QdvposFunctionCard;

typedef struct QdvposError {
  int32_t code;                     // QDVPOS_ERROR_*
  uint32_t lost;                    // QDVPOS_ERROR_EVENTS_LOST: how many
  uint32_t data_type;               // the frame's data type 1-6 (as qdvfunc's), or 0
  char message[QDVPOS_REASON_SIZE];
} QdvposError;

typedef struct QdvposEvent {
  int32_t kind;                     // QDVPOS_EVENT_*
  // Arrival number, from 1 at qdvpos_open; a lost event uses its number up
  // too (an EVENTS_LOST event carries the first lost one's), so the numbers
  // read with the loss counts have no gaps.
  uint32_t sequence;
  union {
    QdvposCard card;
    QdvposBarcode barcode;
    QdvposKeylock keylock;
    QdvposFunctionCard function_card;
    QdvposError error;
  } data;
} QdvposEvent;

// Options (qdvpos_set_option); they stay set while the kit is loaded.
enum {
  // 1: nothing is delivered; events queue (up to the bound). 0 (default).
  QDVPOS_OPTION_FREEZE_EVENTS = 1,
  // 1 (default): data events (card, barcode, function card) are delivered.
  // 0: they stay queued, in order; key lock and error events still go.
  QDVPOS_OPTION_DATA_EVENT_ENABLED = 2,
  // 1: DATA_EVENT_ENABLED drops to 0 after each data event delivered, until
  // the program sets it again. 0 (default).
  QDVPOS_OPTION_AUTO_DISABLE = 3,
  // The tracks a swipe brings (bit t-1 for track t, 0-7): a card is complete
  // as soon as its highest track came. 0 (default): complete at track 3, at
  // a track that does not follow the last, at any other data, or
  // CARD_GAP_MS after its last track.
  QDVPOS_OPTION_CARD_TRACKS = 4,
  // Milliseconds (scaled by QDV_TIME_SCALE) after a track without another
  // frame starting; default 500, 1-60000.
  QDVPOS_OPTION_CARD_GAP_MS = 5
};

// The event callback: `event` is valid during the call only (the kit wipes
// it afterwards); `context` is the program's own.
typedef void(QDV_STDCALL* QdvposEventCallback)(const QdvposEvent* event,
                                               void* context);

#ifndef QDV_QDVPOS_NO_PROTOTYPES

// ---- Lifecycle ----------------------------------------------------------------

// Loads "QDVFUNC.DLL", opens it (qdv_open: its hook; without a keyboard the
// virtual one is plugged in here), sets its language (`language` 0-7, or
// QDVPOS_LANGUAGE_FROM_HEADER to read it from the keyboard's header over
// `interface_text`, e.g. "AT", "USB", "COM1"; null means "AT"), registers
// the kit's six data callbacks and starts the queue. QDVPOS_OK, or the
// failure with nothing left open. The calling thread becomes the kit's.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_open(const char* interface_text,
                                           int32_t language);
// Unregisters the callbacks, closes the device service library and drops
// the queue (wiped). QDVPOS_OK, or QDVPOS_ERR_NOT_OPEN.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_close(void);

// The keyboard's language the kit works in, 0-7; or a failure.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_language(void);

// ---- The loop -----------------------------------------------------------------

// The descriptor to poll for reading (do not read or close it). It wakes
// when the device service library has something due or when an event can
// be delivered; qdvpos_dispatch then. A failure is negative.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_event_fd(void);
// Runs what is due (the device service library's dispatch: its hook,
// timers and callbacks, which queue the data) and then hands every
// deliverable event to the event callback, if one is set. The number of
// events delivered to it, or a failure. A dispatch called from inside the
// event callback only runs what is due.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_dispatch(void);

// The oldest deliverable event into *event: QDVPOS_OK, QDVPOS_NO_EVENT (the
// queue is empty, frozen, or holds only data events while they are
// disabled), or a failure.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_next_event(QdvposEvent* event);
// Events waiting in the queue, deliverable or not (at most the bound plus
// its loss events); or a failure.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_event_count(void);
// Null stops the deliveries; the events then wait for qdvpos_next_event.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_set_event_callback(
    QdvposEventCallback callback, void* context);

QDV_EXPORT int32_t QDV_STDCALL qdvpos_set_option(int32_t option, int32_t value);
// The option's value, or QDVPOS_ERR_ARGUMENT for an unknown option.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_get_option(int32_t option);

// The key lock's position, 0-255, as its last event said; -1 (here no
// failure) before the key lock has said anything since qdvpos_open (the
// keyboard types it when the key is turned); QDVPOS_ERR_NOT_OPEN or
// QDVPOS_ERR_WRONG_THREAD.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_keylock_position(void);

// ---- Parsing, without the queue -------------------------------------------------

// Parse one track's text as the reader delivers it (with or without the
// sentinels and the LRC character). The track's status (QDVPOS_TRACK_*), or
// QDVPOS_ERR_ARGUMENT for a null pointer.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_parse_track1(const char* text,
                                                   QdvposTrack* track);
QDV_EXPORT int32_t QDV_STDCALL qdvpos_parse_track2(const char* text,
                                                   QdvposTrack* track);
// One swipe's tracks (null: the track did not come) into a card record: its
// status (QDVPOS_CARD_*), or QDVPOS_ERR_ARGUMENT.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_parse_card(const char* track1,
                                                 const char* track2,
                                                 const char* track3,
                                                 QdvposCard* card);

// The symbology of a barcode's text under the barcode rules: its
// QDVPOS_SYMBOLOGY_*, or QDVPOS_ERR_ARGUMENT.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_classify_barcode(const char* text,
                                                       QdvposBarcode* barcode);
// A barcode rule: a code that begins with `prefix` and ends with `suffix`
// (either may be empty; null is empty) has them taken off and is of
// `symbology`: QDVPOS_SYMBOLOGY_NAMED with `name` (e.g. "Code 128"), one of
// EAN-13/EAN-8/UPC-A/UPC-E (its check digit then verified), or
// QDVPOS_SYMBOLOGY_UNKNOWN (the rest recognised by its length). Where
// several rules match, the one with the longest prefix and suffix wins; a
// rule with neither names every code. QDVPOS_OK, QDVPOS_ERR_RULES_FULL, or
// QDVPOS_ERR_ARGUMENT (a prefix, suffix or name too long; NAMED without a
// name). The rules stay while the kit is loaded.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_add_barcode_rule(const char* prefix,
                                                       const char* suffix,
                                                       int32_t symbology,
                                                       const char* name);
QDV_EXPORT int32_t QDV_STDCALL qdvpos_clear_barcode_rules(void);

// ---- Text and memory --------------------------------------------------------------

// One line, NUL-terminated, of the event or card as a person reads it, the
// account number masked (see above): into `text` of `size` bytes, cut to
// fit. Its full length (without the NUL), or QDVPOS_ERR_ARGUMENT.
QDV_EXPORT int32_t QDV_STDCALL qdvpos_event_text(const QdvposEvent* event,
                                                 char* text, uint32_t size);
QDV_EXPORT int32_t QDV_STDCALL qdvpos_card_text(const QdvposCard* card,
                                                char* text, uint32_t size);
// Wipes the event (every byte zero), so no account number stays behind.
QDV_EXPORT void QDV_STDCALL qdvpos_clear_event(QdvposEvent* event);

// sizeof(QdvposEvent): a binding checks its copy of the layout with it.
QDV_EXPORT uint32_t QDV_STDCALL qdvpos_event_size(void);
// Why the last failed call of the kit failed, in a sentence; "" after a
// success. Valid until the next call of the kit.
QDV_EXPORT const char* QDV_STDCALL qdvpos_error_text(void);

#endif  // QDV_QDVPOS_NO_PROTOTYPES

// Pointer types for callers that bind by name.
typedef int32_t(QDV_STDCALL* QdvposOpenProc)(const char*, int32_t);
typedef int32_t(QDV_STDCALL* QdvposVoidProc)(void);
typedef int32_t(QDV_STDCALL* QdvposNextEventProc)(QdvposEvent*);
typedef int32_t(QDV_STDCALL* QdvposSetCallbackProc)(QdvposEventCallback, void*);
typedef int32_t(QDV_STDCALL* QdvposSetOptionProc)(int32_t, int32_t);
typedef int32_t(QDV_STDCALL* QdvposGetOptionProc)(int32_t);
typedef int32_t(QDV_STDCALL* QdvposParseTrackProc)(const char*, QdvposTrack*);
typedef int32_t(QDV_STDCALL* QdvposParseCardProc)(const char*, const char*,
                                                  const char*, QdvposCard*);
typedef int32_t(QDV_STDCALL* QdvposClassifyBarcodeProc)(const char*,
                                                        QdvposBarcode*);
typedef int32_t(QDV_STDCALL* QdvposAddBarcodeRuleProc)(const char*, const char*,
                                                       int32_t, const char*);
typedef int32_t(QDV_STDCALL* QdvposEventTextProc)(const QdvposEvent*, char*,
                                                  uint32_t);
typedef int32_t(QDV_STDCALL* QdvposCardTextProc)(const QdvposCard*, char*,
                                                 uint32_t);
typedef void(QDV_STDCALL* QdvposClearEventProc)(QdvposEvent*);
typedef uint32_t(QDV_STDCALL* QdvposEventSizeProc)(void);
typedef const char*(QDV_STDCALL* QdvposErrorTextProc)(void);

#ifdef __cplusplus
}
#endif

#endif  // QDV_COMMON_QDVPOS_H_
