#include "pos/track_parser.h"

#include <string>

#include "pos/account_number.h"
#include "pos/record_text.h"
#include "pos/track_frame.h"

namespace qdvpos {

namespace {

constexpr size_t kMinNameLength = 2;
constexpr size_t kMaxNameLength = 26;
constexpr size_t kExpiryDigits = 4;
constexpr size_t kServiceCodeDigits = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the fields of a track's data in order; positions are the text's.
class FieldReader {
 public:
  FieldReader(const FramedTrack& framed, const TrackCode& code, char separator)
      : framed_(framed), code_(code), separator_(separator) {}

  bool at_end() const { return i_ >= framed_.data.size(); }
  char peek() const { return framed_.data[i_]; }
  size_t position() const { return framed_.first_position + i_; }
  void skip() { ++i_; }
  std::string_view rest() const { return framed_.data.substr(i_); }

  // The account number up to the separator, which is consumed.
  bool AccountNumber(bool blanks_allowed, std::string* digits,
                     TrackFailure* failure) {
    const int t = code_.track;
    for (; !at_end(); skip()) {
      const char c = peek();
      if (c == separator_) {
        skip();
        return CheckLength(*digits, failure);
      }
      if (IsDigit(c)) {
        if (digits->size() == kMaxAccountDigits) {
          *failure = Fail(t, QDVPOS_TRACK_BAD_FIELD,
                          "account number: more than 19 digits");
          return false;
        }
        *digits += c;
      } else if (!(blanks_allowed && c == ' ')) {
        *failure = FailAt(t, StatusOf(c), "account number", c, position(),
                          "is not a digit");
        return false;
      }
    }
    *failure = Fail(t, QDVPOS_TRACK_MISSING_SEPARATOR,
                    "no field separator " + Separator() +
                        " after the account number");
    return false;
  }

  // Exactly `count` digits, or the separator alone when the card leaves
  // the field out, or nothing when the track ends before the field (then
  // `*digits` stays empty).
  bool DigitsOrSeparator(size_t count, std::string_view field,
                         std::string* digits, TrackFailure* failure) {
    if (at_end()) return true;
    if (peek() == separator_) {
      skip();
      return true;
    }
    for (size_t n = 0; n < count; ++n, skip()) {
      if (at_end()) {
        *failure = Fail(code_.track, QDVPOS_TRACK_BAD_FIELD,
                        std::string(field) + ": the track ends after " +
                            std::to_string(n) + " of its " +
                            std::to_string(count) + " digits");
        return false;
      }
      const char c = peek();
      if (!IsDigit(c)) {
        *failure = FailAt(code_.track, StatusOf(c), field, c, position(),
                          "is not a digit");
        return false;
      }
      *digits += c;
    }
    return true;
  }

  // The rest: characters of the code, none a sentinel.
  bool Discretionary(std::string* text, TrackFailure* failure) {
    for (; !at_end(); skip()) {
      const char c = peek();
      if (!InCode(c, code_) || c == code_.start_sentinel || c == kEndSentinel) {
        *failure = FailAt(code_.track, QDVPOS_TRACK_BAD_CHARACTER,
                          "discretionary data", c, position(),
                          "is not in the track " +
                              std::to_string(code_.track) + " character set");
        return false;
      }
      *text += c;
    }
    return true;
  }

  std::string Separator() const { return std::string("'") + separator_ + "'"; }

  // A character that is not what the field takes: outside the track's code
  // altogether, or a character of the code in the wrong place.
  int32_t StatusOf(char c) const {
    return InCode(c, code_) ? QDVPOS_TRACK_BAD_FIELD : QDVPOS_TRACK_BAD_CHARACTER;
  }

 private:
  bool CheckLength(const std::string& digits, TrackFailure* failure) const {
    if (digits.size() >= kMinAccountDigits) return true;
    *failure = Fail(code_.track, QDVPOS_TRACK_BAD_FIELD,
                    "account number: " + std::to_string(digits.size()) +
                        " digits; 12 to 19 expected");
    return false;
  }

  const FramedTrack& framed_;
  const TrackCode& code_;
  const char separator_;
  size_t i_ = 0;
};

bool CheckMonth(int track, const std::string& expiry, TrackFailure* failure) {
  if (expiry.empty()) return true;
  const int month = (expiry[2] - '0') * 10 + (expiry[3] - '0');
  if (month >= 1 && month <= 12) return true;
  *failure = Fail(track, QDVPOS_TRACK_BAD_FIELD,
                  "expiry: month " + expiry.substr(2) + "; 01 to 12 expected");
  return false;
}

// Expiry and service code, then the discretionary data.
bool ReadTail(FieldReader* reader, int track, ParsedTrack* parsed,
              TrackFailure* failure) {
  return reader->DigitsOrSeparator(kExpiryDigits, "expiry", &parsed->expiry,
                                   failure) &&
         CheckMonth(track, parsed->expiry, failure) &&
         reader->DigitsOrSeparator(kServiceCodeDigits, "service code",
                                   &parsed->service_code, failure) &&
         reader->Discretionary(&parsed->discretionary, failure);
}

// The checks over the whole track, once its fields are read.
bool CheckWhole(const FramedTrack& framed, const TrackCode& code,
                const ParsedTrack& parsed, TrackFailure* failure) {
  if (framed.has_lrc && LrcOf(framed.framed, code) != framed.lrc) {
    *failure = Fail(code.track, QDVPOS_TRACK_BAD_LRC,
                    "the LRC character at position " +
                        std::to_string(framed.lrc_position) +
                        " does not match the track (a misread)");
    return false;
  }
  if (!LuhnValid(parsed.account_number)) {
    *failure = Fail(code.track, QDVPOS_TRACK_BAD_CHECK_DIGIT,
                    "account number: its check digit is wrong (Luhn)");
    return false;
  }
  return true;
}

// The name field up to its separator, which is consumed.
bool ReadName(FieldReader* reader, std::string* name, TrackFailure* failure) {
  for (; !reader->at_end(); reader->skip()) {
    const char c = reader->peek();
    if (c == '^') {
      reader->skip();
      if (name->size() >= kMinNameLength && name->size() <= kMaxNameLength)
        return true;
      *failure = Fail(1, QDVPOS_TRACK_BAD_FIELD,
                      "name: " + std::to_string(name->size()) +
                          " characters; 2 to 26 expected");
      return false;
    }
    if (!InCode(c, kTrack1Code) || c == '%') {
      *failure = FailAt(1, QDVPOS_TRACK_BAD_CHARACTER, "name", c,
                        reader->position(),
                        "is not in the track 1 character set");
      return false;
    }
    *name += c;
  }
  *failure = Fail(1, QDVPOS_TRACK_MISSING_SEPARATOR,
                  "no field separator '^' after the name");
  return false;
}

TrackFailure Track1Fields(std::string_view text, ParsedTrack* parsed) {
  TrackFailure failure;
  FramedTrack framed;
  if (!Unframe(text, kTrack1Code, &framed, &failure)) return failure;
  FieldReader reader(framed, kTrack1Code, '^');
  if (reader.at_end() || reader.peek() != 'B') {
    if (reader.at_end())
      return Fail(1, QDVPOS_TRACK_EMPTY, "no characters between the sentinels");
    return FailAt(1, QDVPOS_TRACK_UNKNOWN_FORMAT, "format code", reader.peek(),
                  reader.position(),
                  "is not B; only format B (financial cards) is read");
  }
  reader.skip();
  std::string name;
  if (reader.AccountNumber(true, &parsed->account_number, &failure) &&
      ReadName(&reader, &name, &failure) &&
      ReadTail(&reader, 1, parsed, &failure) &&
      CheckWhole(framed, kTrack1Code, *parsed, &failure)) {
    parsed->name = SplitName(name);
  }
  WipeString(&name);
  return failure;
}

TrackFailure Track2Fields(std::string_view text, ParsedTrack* parsed) {
  TrackFailure failure;
  FramedTrack framed;
  if (!Unframe(text, kTrack2Code, &framed, &failure)) return failure;
  FieldReader reader(framed, kTrack2Code, '=');
  if (reader.at_end())
    return Fail(2, QDVPOS_TRACK_EMPTY, "no characters between the sentinels");
  if (reader.AccountNumber(false, &parsed->account_number, &failure) &&
      ReadTail(&reader, 2, parsed, &failure)) {
    CheckWhole(framed, kTrack2Code, *parsed, &failure);
  }
  return failure;
}

// Nothing of a track that failed stays in *parsed.
TrackFailure Finished(TrackFailure failure, ParsedTrack* parsed) {
  if (failure.failed()) parsed->Wipe();
  return failure;
}

}  // namespace

void ParsedTrack::Wipe() {
  WipeString(&account_number);
  WipeString(&expiry);
  WipeString(&service_code);
  WipeString(&discretionary);
  WipeString(&name.surname);
  WipeString(&name.first_name);
  WipeString(&name.middle_name);
  WipeString(&name.title);
}

TrackFailure ParseTrack1(std::string_view text, ParsedTrack* track) {
  track->Wipe();
  return Finished(Track1Fields(text, track), track);
}

TrackFailure ParseTrack2(std::string_view text, ParsedTrack* track) {
  track->Wipe();
  return Finished(Track2Fields(text, track), track);
}

void FillTrackRecord(const TrackFailure& failure, const ParsedTrack& parsed,
                     QdvposTrack* record) {
  Wipe(record);
  record->status = failure.status;
  SetField(record->reason, failure.reason);
  if (failure.failed()) return;
  SetField(record->account_number, parsed.account_number);
  SetField(record->masked_account_number,
           MaskedAccountNumber(parsed.account_number));
  SetField(record->expiry, parsed.expiry);
  SetField(record->service_code, parsed.service_code);
  SetField(record->discretionary, parsed.discretionary);
  SetField(record->surname, parsed.name.surname);
  SetField(record->first_name, parsed.name.first_name);
  SetField(record->middle_name, parsed.name.middle_name);
  SetField(record->title, parsed.name.title);
}

}  // namespace qdvpos
