// The kit's exports (common/qdvpos.h): each a guarded call into the kit or
// the parsers, so nothing thrown inside reaches the program.
#include <cstring>
#include <string>

#include "common/qdvpos.h"
#include "platform/export_guard.h"
#include "pos/card_record.h"
#include "pos/event_text.h"
#include "pos/pos_kit.h"
#include "pos/record_text.h"
#include "pos/track_parser.h"

namespace {

using qdvpos::Kit;

// An export's body, its error text cleared first; a throw gives
// QDVPOS_ERR_INTERNAL.
template <class Body>
int32_t Guarded(Body&& body) {
  return platform::CallGuarded<int32_t>(QDVPOS_ERR_INTERNAL, [&]() -> int32_t {
    Kit::Instance().ClearError();
    return body();
  });
}

std::string_view Text(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text);
}

int32_t NullArgument() {
  return Kit::Instance().Fail(QDVPOS_ERR_ARGUMENT, "a null pointer was given");
}

// `line` into the caller's buffer, cut to fit; its full length.
int32_t CopyLine(const std::string& line, char* text, uint32_t size) {
  if (text == nullptr || size == 0) return NullArgument();
  const size_t n = std::min<size_t>(line.size(), size - 1);
  std::memcpy(text, line.data(), n);
  text[n] = '\0';
  return static_cast<int32_t>(line.size());
}

int32_t ParseTrack(int number, const char* text, QdvposTrack* track) {
  if (text == nullptr || track == nullptr) return NullArgument();
  qdvpos::ParsedTrack parsed;
  const qdvpos::TrackFailure failure = number == 1
                                           ? qdvpos::ParseTrack1(text, &parsed)
                                           : qdvpos::ParseTrack2(text, &parsed);
  qdvpos::FillTrackRecord(failure, parsed, track);
  parsed.Wipe();
  return track->status;
}

}  // namespace

extern "C" {

QDV_EXPORT int32_t QDV_STDCALL qdvpos_open(const char* interface_text,
                                           int32_t language) {
  return Guarded([&] { return Kit::Instance().Open(interface_text, language); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_close(void) {
  return Guarded([] { return Kit::Instance().Close(); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_language(void) {
  return Guarded([] { return Kit::Instance().Language(); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_event_fd(void) {
  return Guarded([] { return Kit::Instance().EventFd(); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_dispatch(void) {
  return Guarded([] { return Kit::Instance().Dispatch(); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_next_event(QdvposEvent* event) {
  return Guarded([&] { return Kit::Instance().NextEvent(event); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_event_count(void) {
  return Guarded([] { return Kit::Instance().EventCount(); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_set_event_callback(
    QdvposEventCallback callback, void* context) {
  return Guarded([&] { return Kit::Instance().SetEventCallback(callback, context); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_set_option(int32_t option, int32_t value) {
  return Guarded([&] { return Kit::Instance().SetOption(option, value); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_get_option(int32_t option) {
  return Guarded([&] { return Kit::Instance().GetOption(option); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_keylock_position(void) {
  return Guarded([] { return Kit::Instance().KeylockPosition(); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_parse_track1(const char* text,
                                                   QdvposTrack* track) {
  return Guarded([&] { return ParseTrack(1, text, track); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_parse_track2(const char* text,
                                                   QdvposTrack* track) {
  return Guarded([&] { return ParseTrack(2, text, track); });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_parse_card(const char* track1,
                                                 const char* track2,
                                                 const char* track3,
                                                 QdvposCard* card) {
  return Guarded([&]() -> int32_t {
    if (card == nullptr) return NullArgument();
    qdvpos::SwipeTracks tracks;
    const char* texts[] = {track1, track2, track3};
    for (int t = 0; t < qdvpos::kTrackCount; ++t)
      if (texts[t] != nullptr) tracks[t] = std::string_view(texts[t]);
    return qdvpos::ComposeCard(tracks, card);
  });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_classify_barcode(const char* text,
                                                       QdvposBarcode* barcode) {
  return Guarded([&]() -> int32_t {
    if (text == nullptr || barcode == nullptr) return NullArgument();
    return Kit::Instance().barcode_rules().Classify(text, barcode);
  });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_add_barcode_rule(const char* prefix,
                                                       const char* suffix,
                                                       int32_t symbology,
                                                       const char* name) {
  return Guarded([&] {
    const int32_t added = Kit::Instance().barcode_rules().Add(
        Text(prefix), Text(suffix), symbology, Text(name));
    if (added == QDVPOS_ERR_ARGUMENT)
      return Kit::Instance().Fail(
          added, "a barcode rule takes a prefix and a suffix of up to 31 "
                 "characters, a symbology 0-5 and, for 5 (named), a name of "
                 "1 to 31 characters");
    if (added == QDVPOS_ERR_RULES_FULL)
      return Kit::Instance().Fail(added, "there are 16 barcode rules already");
    return added;
  });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_clear_barcode_rules(void) {
  return Guarded([] {
    Kit::Instance().barcode_rules().Clear();
    return QDVPOS_OK;
  });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_event_text(const QdvposEvent* event,
                                                 char* text, uint32_t size) {
  return Guarded([&] {
    if (event == nullptr) return NullArgument();
    return CopyLine(qdvpos::EventText(*event), text, size);
  });
}

QDV_EXPORT int32_t QDV_STDCALL qdvpos_card_text(const QdvposCard* card,
                                                char* text, uint32_t size) {
  return Guarded([&] {
    if (card == nullptr) return NullArgument();
    return CopyLine(qdvpos::CardText(*card), text, size);
  });
}

QDV_EXPORT void QDV_STDCALL qdvpos_clear_event(QdvposEvent* event) {
  if (event != nullptr) qdvpos::Wipe(event);
}

QDV_EXPORT uint32_t QDV_STDCALL qdvpos_event_size(void) {
  return sizeof(QdvposEvent);
}

QDV_EXPORT const char* QDV_STDCALL qdvpos_error_text(void) {
  return Kit::Instance().error_text();
}

}  // extern "C"
