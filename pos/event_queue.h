// The kit's one queue of events, in arrival order, bounded, and the rules of
// delivery (UnifiedPOS's FreezeEvents, DataEventEnabled and AutoDisable).
//
// Bound: the queue keeps `bound` events. One more arriving is lost: an error
// event QDVPOS_ERROR_EVENTS_LOST stands in the queue where it would have
// been and counts it, and every further one lost until the queue has room
// again (a loss event is not counted against the bound, and never lost).
// Every event gets the next arrival number; a lost one uses its number up,
// and its loss event carries the first lost one's.
//
// Delivery: nothing while frozen; while data events are disabled, cards,
// barcodes and function cards stay where they are and key lock and error
// events behind them go on; with auto-disable, taking a data event disables
// data events. The events that are delivered keep their order.
//
// An event leaves the queue wiped (its memory zero); so do all at Clear and
// at the end. Not thread-safe.
#ifndef QDV_POS_EVENT_QUEUE_H_
#define QDV_POS_EVENT_QUEUE_H_

#include <stdint.h>

#include <cstddef>
#include <list>

#include "common/qdvpos.h"

namespace qdvpos {

struct DeliveryOptions {
  bool frozen = false;
  bool data_enabled = true;
  bool auto_disable = false;
};

// Cards, barcodes and function cards.
bool IsDataEvent(int32_t kind);

class EventQueue {
 public:
  explicit EventQueue(size_t bound = QDVPOS_QUEUE_BOUND) : bound_(bound) {}
  ~EventQueue() { Clear(); }
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Queues a copy of `event` with the next arrival number, or counts it lost.
  void Push(const QdvposEvent& event);

  // The oldest event `*options` lets through, removed into *event (which is
  // wiped first); false when there is none.
  bool Take(DeliveryOptions* options, QdvposEvent* event);
  bool HasDeliverable(const DeliveryOptions& options) const;

  size_t size() const { return events_.size(); }
  // Every event wiped and gone; the arrival numbers start at 1 again.
  void Clear();

 private:
  static bool Deliverable(const QdvposEvent& event, const DeliveryOptions& options);
  void CountLoss(uint32_t sequence);

  const size_t bound_;
  std::list<QdvposEvent> events_;  // nodes: taking one moves no other
  size_t kept_ = 0;  // events that are not loss events
  uint32_t next_sequence_ = 1;
};

}  // namespace qdvpos

#endif  // QDV_POS_EVENT_QUEUE_H_
