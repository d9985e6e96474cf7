// The tracks of one swipe gathered into one card. The keyboard types a
// card's tracks one after the other, in the order 1, 2, 3, each in a frame
// of its own, so a card is complete when:
//   - its track 3 came (nothing follows it);
//   - the highest of the tracks the program said a swipe brings came;
//   - a track came that does not follow the last one (it begins the next
//     card);
//   - anything else happens (another kind of data, an error), or no frame
//     began for a while after its last track: the kit says so with Finish.
//
// The texts are kept until the card is made and then wiped. Not
// thread-safe.
#ifndef QDV_POS_CARD_ASSEMBLER_H_
#define QDV_POS_CARD_ASSEMBLER_H_

#include <stdint.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/qdvpos.h"
#include "pos/card_record.h"

namespace qdvpos {

class CardAssembler {
 public:
  // Called with each card made; the record is wiped when it returns.
  using CardSink = std::function<void(const QdvposCard&)>;

  explicit CardAssembler(CardSink sink) : sink_(std::move(sink)) {}
  ~CardAssembler() { Drop(); }
  CardAssembler(const CardAssembler&) = delete;
  CardAssembler& operator=(const CardAssembler&) = delete;

  // Track `track` (1-3) of a swipe; `expected` the tracks a swipe brings
  // (bit t-1), 0 when unknown.
  void AddTrack(int track, std::string_view text, uint32_t expected);
  // Makes the card of the tracks gathered so far, if any.
  void Finish();
  bool gathering() const { return last_ != 0; }
  // Forgets the tracks gathered (wiped), making no card.
  void Drop();

 private:
  std::array<std::optional<std::string>, kTrackCount> tracks_;
  int last_ = 0;  // the last track gathered, 0 when none
  CardSink sink_;
};

}  // namespace qdvpos

#endif  // QDV_POS_CARD_ASSEMBLER_H_
