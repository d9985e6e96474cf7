#include "pos/event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos/record_text.h"

namespace qdvpos {
namespace {

QdvposEvent Barcode(const char* text) {
  QdvposEvent event;
  Wipe(&event);
  event.kind = QDVPOS_EVENT_BARCODE;
  SetField(event.data.barcode.text, text);
  return event;
}

QdvposEvent Keylock(int position) {
  QdvposEvent event;
  Wipe(&event);
  event.kind = QDVPOS_EVENT_KEYLOCK;
  event.data.keylock.position = position;
  return event;
}

// What Take gives, one word per event ("A", "key 2", "lost 3"), until none.
std::vector<std::string> TakeAll(EventQueue* queue, DeliveryOptions* options) {
  std::vector<std::string> taken;
  QdvposEvent event;
  while (queue->Take(options, &event)) {
    if (event.kind == QDVPOS_EVENT_BARCODE) {
      taken.push_back(event.data.barcode.text);
    } else if (event.kind == QDVPOS_EVENT_KEYLOCK) {
      taken.push_back("key " + std::to_string(event.data.keylock.position));
    } else {
      taken.push_back("lost " + std::to_string(event.data.error.lost));
    }
  }
  return taken;
}

using Words = std::vector<std::string>;

TEST(EventQueueTest, EventsComeInArrivalOrderWithTheirNumbers) {
  EventQueue queue;
  queue.Push(Barcode("A"));
  queue.Push(Keylock(2));
  queue.Push(Barcode("B"));
  EXPECT_EQ(queue.size(), 3u);
  DeliveryOptions options;
  QdvposEvent event;
  ASSERT_TRUE(queue.Take(&options, &event));
  EXPECT_EQ(event.sequence, 1u);
  EXPECT_EQ(TakeAll(&queue, &options), (Words{"key 2", "B"}));
  EXPECT_EQ(queue.size(), 0u);
}

// Frozen, nothing goes and nothing is lost up to the bound; past it one
// loss event counts every event lost, and the numbers go on through them.
TEST(EventQueueTest, FrozenKeepsUpToTheBoundThenCountsTheLoss) {
  EventQueue queue(3);
  DeliveryOptions options;
  options.frozen = true;
  for (const char* text : {"A", "B", "C", "D", "E"}) queue.Push(Barcode(text));
  QdvposEvent event;
  EXPECT_FALSE(queue.Take(&options, &event));
  EXPECT_FALSE(queue.HasDeliverable(options));
  EXPECT_EQ(queue.size(), 4u);
  options.frozen = false;
  ASSERT_TRUE(queue.Take(&options, &event));
  queue.Push(Barcode("F"));  // room again: after the loss
  EXPECT_EQ(TakeAll(&queue, &options), (Words{"B", "C", "lost 2", "F"}));

  queue.Push(Barcode("G"));
  ASSERT_TRUE(queue.Take(&options, &event));
  EXPECT_EQ(event.sequence, 7u) << "A-C, the two lost, F: G is the seventh";
}

TEST(EventQueueTest, TheLossEventSaysHowMany) {
  EventQueue queue(1);
  for (const char* text : {"A", "B", "C"}) queue.Push(Barcode(text));
  DeliveryOptions options;
  QdvposEvent event;
  ASSERT_TRUE(queue.Take(&options, &event));
  ASSERT_TRUE(queue.Take(&options, &event));
  EXPECT_EQ(event.kind, QDVPOS_EVENT_ERROR);
  EXPECT_EQ(event.data.error.code, QDVPOS_ERROR_EVENTS_LOST);
  EXPECT_EQ(event.sequence, 2u);
  EXPECT_STREQ(event.data.error.message, "the queue held 1 events: 2 events were lost");
}

TEST(EventQueueTest, DisabledDataWaitsWhileStatusGoesOn) {
  EventQueue queue;
  queue.Push(Barcode("A"));
  queue.Push(Keylock(1));
  queue.Push(Barcode("B"));
  DeliveryOptions options;
  options.data_enabled = false;
  EXPECT_EQ(TakeAll(&queue, &options), Words{"key 1"});
  options.data_enabled = true;
  EXPECT_EQ(TakeAll(&queue, &options), (Words{"A", "B"}));
}

TEST(EventQueueTest, AutoDisableStopsDataAfterEachDataEvent) {
  EventQueue queue;
  queue.Push(Barcode("A"));
  queue.Push(Barcode("B"));
  queue.Push(Keylock(4));
  DeliveryOptions options;
  options.auto_disable = true;
  EXPECT_EQ(TakeAll(&queue, &options), (Words{"A", "key 4"}));
  EXPECT_FALSE(options.data_enabled);
  options.data_enabled = true;
  EXPECT_EQ(TakeAll(&queue, &options), Words{"B"});
}

TEST(EventQueueTest, ClearForgetsEverythingAndNumbersAgain) {
  EventQueue queue;
  queue.Push(Barcode("A"));
  queue.Clear();
  EXPECT_EQ(queue.size(), 0u);
  queue.Push(Barcode("B"));
  DeliveryOptions options;
  QdvposEvent event;
  ASSERT_TRUE(queue.Take(&options, &event));
  EXPECT_EQ(event.sequence, 1u);
}

}  // namespace
}  // namespace qdvpos
