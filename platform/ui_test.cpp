/*
 * Checks the message box functions through their public interface: the default stderr output,
 * installing and removing a handler, calls made from inside a handler, and the scripted queue,
 * also under several threads. The current handler is process-wide state shared by all these tests.
 * Each one therefore leaves the default in place at its end, either by setting an empty handler or
 * by letting a scripted object go out of scope.
 */
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Shows `request` through the current handler; returns what reached stderr.
std::string ShowCapturingStderr(const MessageBoxRequest& request,
                                int* answer) {
  // GoogleTest allows one stderr capture at a time, so each call ends the one it starts.
  testing::internal::CaptureStderr();
  *answer = ShowMessageBox(request);
  return testing::internal::GetCapturedStderr();
}

TEST(MessageBoxTest, DefaultHandlerWritesTheBoxAndPressesItsFirstButton) {
  // Rows without an icon get kNone. The row with a warning icon expects the same output form, as
  // the icon is not written.
  struct Case {
    MessageBoxRequest request;
    const char* output;
    int answer;
  } cases[] = {
      {{"Error", "Unable to load QDVFUNC.DLL ", MessageButtons::kOk},
       "Error: Unable to load QDVFUNC.DLL \n", kIdOk},
      {{"   Error     ", "Unable to get function qdv_beep",
        MessageButtons::kOkCancel},
       "   Error     : Unable to get function qdv_beep\n", kIdOk},
      {{"", "Can't send data (0xEE).", MessageButtons::kOk},
       "Can't send data (0xEE).\n", kIdOk},
      {{"Compiler error(s)", "Errorcode: 3\nView error output file?",
        MessageButtons::kYesNo, MessageIcon::kWarning},
       "Compiler error(s): Errorcode: 3\nView error output file?\n", kIdYes},
      {{"c", "t", MessageButtons::kYesNoCancel}, "c: t\n", kIdYes},
      {{"c", "t", MessageButtons::kAbortRetryIgnore}, "c: t\n", kIdAbort},
      {{"c", "t", MessageButtons::kRetryCancel}, "c: t\n", kIdRetry},
  };
  // Stops here if a handler is still installed, since the rows below would then not reach the
  // default.
  ASSERT_FALSE(GetMessageBoxHandler());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    int answer = 0;
    EXPECT_EQ(ShowCapturingStderr(c.request, &answer), c.output);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(MessageBoxTest, InstalledHandlerAnswersAndEmptyOneRestoresTheDefault) {
  std::vector<std::string> seen;
  MessageBoxHandler before =
      SetMessageBoxHandler([&](const MessageBoxRequest& request) {
        seen.push_back(request.caption + "|" + request.text);
        return kIdNo;
      });
  // An empty return means the default was in use before.
  EXPECT_FALSE(before);
  int answer = 0;
  EXPECT_EQ(ShowCapturingStderr({"File exist", "Overwrite 'a.qdv'?",
                                 MessageButtons::kYesNo},
                                &answer),
            "");
  EXPECT_EQ(answer, kIdNo);
  EXPECT_EQ(seen, std::vector<std::string>{"File exist|Overwrite 'a.qdv'?"});

  // The return value is the lambda installed above, hence not empty. The same kYesNo box now
  // reaches stderr and gets Yes instead of the lambda's No.
  EXPECT_TRUE(SetMessageBoxHandler(nullptr));
  EXPECT_EQ(ShowCapturingStderr({"c", "t", MessageButtons::kYesNo}, &answer),
            "c: t\n");
  EXPECT_EQ(answer, kIdYes);
}

TEST(MessageBoxTest, HandlerMayUseTheHandlerFunctionsItself) {
  // A handler runs without the lock held: a dialog that shows a second box
  // or swaps handlers must not dead-lock.
  SetMessageBoxHandler([](const MessageBoxRequest& request) {
    // The caption tells the two levels apart: the outer call shows an inner box, which comes back
    // to this same lambda and ends in the last return.
    if (request.caption == "outer") {
      EXPECT_TRUE(GetMessageBoxHandler());
      return ShowMessageBox({"inner", "", MessageButtons::kRetryCancel}) + 10;
    }
    return kIdCancel;
  });
  // The inner box answers 2 and the outer level adds 10, so 12 proves that both levels ran.
  EXPECT_EQ(ShowMessageBox({"outer", "", MessageButtons::kOk}),
            kIdCancel + 10);
  SetMessageBoxHandler(nullptr);
}

TEST(ScriptedMessageBoxesTest, AnswersInOrderThenFirstButtonAndRecords) {
  ScriptedMessageBoxes boxes;
  boxes.Answer(kIdCancel);
  boxes.Answer(kIdOk);
  EXPECT_EQ(ShowMessageBox({"   Error     ", "Unable to get function qdv_beep",
                            MessageButtons::kOkCancel}),
            kIdCancel);
  EXPECT_EQ(ShowMessageBox({"   Error     ", "Unable to get function qdv_open",
                            MessageButtons::kOkCancel}),
            kIdOk);
  // Both answers are used up, so the next box falls back to its first button, Yes for kYesNo.
  EXPECT_EQ(boxes.pending(), 0u);
  EXPECT_EQ(ShowMessageBox({"Upload ketable", "Continue?",
                            MessageButtons::kYesNo, MessageIcon::kWarning}),
            kIdYes);

  std::vector<MessageBoxRequest> shown = boxes.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].caption, "   Error     ");
  EXPECT_EQ(shown[0].text, "Unable to get function qdv_beep");
  EXPECT_EQ(shown[0].buttons, MessageButtons::kOkCancel);
  EXPECT_EQ(shown[1].text, "Unable to get function qdv_open");
  EXPECT_EQ(shown[2].buttons, MessageButtons::kYesNo);
  EXPECT_EQ(shown[2].icon, MessageIcon::kWarning);
}

TEST(ScriptedMessageBoxesTest, PutsBackThePreviousHandler) {
  // Ignore is not the first button of any set, so getting it back at the end can only come from
  // this handler.
  SetMessageBoxHandler([](const MessageBoxRequest&) { return kIdIgnore; });
  {
    ScriptedMessageBoxes outer;
    {
      ScriptedMessageBoxes inner;
      inner.Answer(kIdNo);
      EXPECT_EQ(ShowMessageBox({"c", "t", MessageButtons::kYesNo}), kIdNo);
      // The inner object replaces the outer one and does not pass boxes on, so the outer has
      // recorded nothing yet.
      EXPECT_TRUE(outer.shown().empty());
    }
    // With the inner object gone the outer one answers again; its queue is empty, which gives Yes.
    EXPECT_EQ(ShowMessageBox({"c", "t", MessageButtons::kYesNo}), kIdYes);
    EXPECT_EQ(outer.shown().size(), 1u);
  }
  EXPECT_EQ(ShowMessageBox({"c", "t"}), kIdIgnore);
  SetMessageBoxHandler(nullptr);
}

TEST(ScriptedMessageBoxesTest, BoxesFromSeveralThreadsAreAllRecorded) {
  ScriptedMessageBoxes boxes;
  constexpr int kThreads = 4;
  constexpr int kBoxesEach = 50;
  // Queues 4 * 50 = 200 answers, one for each box. A box that found the queue empty would get Yes
  // and leave the count below 200.
  for (int i = 0; i < kThreads * kBoxesEach; ++i) boxes.Answer(kIdNo);
  std::vector<std::thread> threads;
  std::atomic<int> no_answers{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kBoxesEach; ++i) {
        if (ShowMessageBox({"c", "t", MessageButtons::kYesNo}) == kIdNo) {
          ++no_answers;
        }
      }
    });
  }
  // All threads must end before the counts are read and before the scripted object they use is
  // destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(no_answers.load(), kThreads * kBoxesEach);
  EXPECT_EQ(boxes.shown().size(), size_t{kThreads * kBoxesEach});
}

}  // namespace
}  // namespace platform
