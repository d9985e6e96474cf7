#include "pos/event_queue.h"

#include <string>

#include "pos/record_text.h"

namespace qdvpos {

namespace {

bool IsLossEvent(const QdvposEvent& event) {
  return event.kind == QDVPOS_EVENT_ERROR &&
         event.data.error.code == QDVPOS_ERROR_EVENTS_LOST;
}

void SetLossMessage(QdvposError* error, size_t bound) {
  SetField(error->message,
           "the queue held " + std::to_string(bound) + " events: " +
               std::to_string(error->lost) +
               (error->lost == 1 ? " event was lost" : " events were lost"));
}

}  // namespace

bool IsDataEvent(int32_t kind) {
  return kind == QDVPOS_EVENT_CARD || kind == QDVPOS_EVENT_BARCODE ||
         kind == QDVPOS_EVENT_FUNCTION_CARD;
}

void EventQueue::Push(const QdvposEvent& event) {
  const uint32_t sequence = next_sequence_++;
  if (kept_ >= bound_) {
    CountLoss(sequence);
    return;
  }
  events_.push_back(event);
  events_.back().sequence = sequence;
  ++kept_;
}

void EventQueue::CountLoss(uint32_t sequence) {
  if (!events_.empty() && IsLossEvent(events_.back())) {
    QdvposError& error = events_.back().data.error;
    ++error.lost;
    SetLossMessage(&error, bound_);
    return;
  }
  QdvposEvent& loss = events_.emplace_back();
  Wipe(&loss);
  loss.kind = QDVPOS_EVENT_ERROR;
  loss.sequence = sequence;
  loss.data.error.code = QDVPOS_ERROR_EVENTS_LOST;
  loss.data.error.lost = 1;
  SetLossMessage(&loss.data.error, bound_);
}

bool EventQueue::Deliverable(const QdvposEvent& event,
                             const DeliveryOptions& options) {
  if (options.frozen) return false;
  return options.data_enabled || !IsDataEvent(event.kind);
}

bool EventQueue::HasDeliverable(const DeliveryOptions& options) const {
  for (const QdvposEvent& event : events_)
    if (Deliverable(event, options)) return true;
  return false;
}

bool EventQueue::Take(DeliveryOptions* options, QdvposEvent* event) {
  Wipe(event);
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (!Deliverable(*it, *options)) continue;
    *event = *it;
    if (!IsLossEvent(*it)) --kept_;
    Wipe(&*it);
    events_.erase(it);
    if (options->auto_disable && IsDataEvent(event->kind))
      options->data_enabled = false;
    return true;
  }
  return false;
}

void EventQueue::Clear() {
  for (QdvposEvent& event : events_) Wipe(&event);
  events_.clear();
  kept_ = 0;
  next_sequence_ = 1;
}

}  // namespace qdvpos
