// The POS developer's kit as a program uses it: loaded by name
// ("QDVPOS.DLL"), opened on a virtual keyboard plugged into this process,
// which types its reader data as a real one does; the kit loads the device
// service library and the interface library by name itself. The program's
// side is the kit's exports only, and what the test asks of the device
// service library directly (its buffers, its language) goes through that
// library's own exports.
#include <poll.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/keyboard_language.h"
#include "common/keytable_format.h"
#include "platform/clock.h"
#include "tests/factory_memory_in_language.h"
#include "tests/keyboard_fixture.h"
#include "vkbd/keyboard_memory.h"

#define QDV_QDVFUNC_NO_PROTOTYPES
#include "common/qdvfunc.h"
#define QDV_QDVPOS_NO_PROTOTYPES
#include "common/qdvpos.h"

namespace {

using vkbd::PeripheralData;

constexpr char kTrack1[] = "%B4111111111111111^MUSTERMANN/ERIKA Q^2912101000000000000?K";
constexpr char kTrack2[] = ";4111111111111111=29121010000000000?4";

// Every event the callback got, as its text.
std::vector<std::string> delivered;

void QDV_STDCALL OnEvent(const QdvposEvent* event, void* context) {
  auto text = reinterpret_cast<QdvposEventTextProc>(context);
  char line[512];
  text(event, line, sizeof line);
  delivered.push_back(line);
}

class PosKitTest : public qdv_test::KeyboardFixture {
 protected:
  void SetUp() override {
    KeyboardFixture::SetUp();
    delivered.clear();
    kit_ = Load("QDVPOS.DLL");
    open_ = Bind<QdvposOpenProc>(kit_, "qdvpos_open");
    close_ = Bind<QdvposVoidProc>(kit_, "qdvpos_close");
    dispatch_ = Bind<QdvposVoidProc>(kit_, "qdvpos_dispatch");
    next_ = Bind<QdvposNextEventProc>(kit_, "qdvpos_next_event");
    count_ = Bind<QdvposVoidProc>(kit_, "qdvpos_event_count");
    set_option_ = Bind<QdvposSetOptionProc>(kit_, "qdvpos_set_option");
    text_ = Bind<QdvposEventTextProc>(kit_, "qdvpos_event_text");
    error_text_ = Bind<QdvposErrorTextProc>(kit_, "qdvpos_error_text");
  }

  void TearDown() override {
    if (kit_.ok()) close_();
    kit_.Release();
    KeyboardFixture::TearDown();
  }

  // A keyboard whose keytable is in `language`.
  void PlugInLanguage(uint8_t language) {
    vkbd::VirtualKeyboardConfig config;
    config.memory = qdv_test::FactoryMemoryInLanguage(language);
    Plug(config);
  }

  void OpenFromHeader() {
    ASSERT_EQ(QDVPOS_OK, open_("AT", QDVPOS_LANGUAGE_FROM_HEADER)) << error_text_();
  }

  void Present(PeripheralData type, const std::string& data) {
    WithFirmware([&](vkbd::Firmware& firmware) {
      ASSERT_EQ(vkbd::Presented::kTyped, firmware.PresentPeripheralData(type, data));
    });
  }

  void Swipe(const char* track1, const char* track2) {
    WithFirmware([&](vkbd::Firmware& firmware) {
      firmware.PresentPeripheralData(PeripheralData::kTrack1, track1);
      firmware.PresentPeripheralData(PeripheralData::kTrack2, track2);
    });
  }

  std::optional<QdvposEvent> Next() {
    QdvposEvent event;
    if (next_(&event) != QDVPOS_OK) return std::nullopt;
    return event;
  }

  std::string Text(const QdvposEvent& event) {
    char line[512];
    text_(&event, line, sizeof line);
    return line;
  }

  // Dispatches, then the text of every event the queue delivers.
  std::vector<std::string> Events() {
    dispatch_();
    std::vector<std::string> texts;
    while (std::optional<QdvposEvent> event = Next()) texts.push_back(Text(*event));
    return texts;
  }

  // Dispatches until `done` or a limit only a failure reaches.
  template <class Done>
  void DispatchUntil(Done done) {
    const platform::Deadline limit(300000);  // 3 s at the test time scale
    while (!done() && !limit.Expired()) dispatch_();
  }

  template <class F>
  F Service(const char* name) {
    if (!qdvfunc_.ok()) qdvfunc_ = Load("QDVFUNC.DLL");
    return Bind<F>(qdvfunc_, name);
  }

  platform::Module kit_;
  platform::Module qdvfunc_;
  QdvposOpenProc open_ = nullptr;
  QdvposVoidProc close_ = nullptr;
  QdvposVoidProc dispatch_ = nullptr;
  QdvposNextEventProc next_ = nullptr;
  QdvposVoidProc count_ = nullptr;
  QdvposSetOptionProc set_option_ = nullptr;
  QdvposEventTextProc text_ = nullptr;
  QdvposErrorTextProc error_text_ = nullptr;
};

using Texts = std::vector<std::string>;

// The kit reads the keyboard's language from its header and the device
// service library reads the swipe in it: both tracks into one card.
TEST_F(PosKitTest, ASwipeBecomesOneParsedCard) {
  PlugInLanguage(qdv::kSG);
  OpenFromHeader();
  EXPECT_EQ(qdv::kSG, Bind<QdvposVoidProc>(kit_, "qdvpos_language")());
  EXPECT_EQ(qdv::kSG, Service<QdvfuncByteProc>("qdv_get_language")());
  ASSERT_EQ(QDVPOS_OK, set_option_(QDVPOS_OPTION_CARD_TRACKS, 0x3));
  Swipe(kTrack1, kTrack2);
  dispatch_();
  std::optional<QdvposEvent> event = Next();
  ASSERT_TRUE(event);
  ASSERT_EQ(QDVPOS_EVENT_CARD, event->kind);
  const QdvposCard& card = event->data.card;
  EXPECT_EQ(QDVPOS_CARD_OK, card.status) << card.reason;
  EXPECT_EQ(3u, card.tracks);
  EXPECT_STREQ("4111111111111111", card.account_number);
  EXPECT_STREQ("MUSTERMANN", card.track1.surname);
  EXPECT_STREQ("ERIKA", card.track1.first_name);
  EXPECT_STREQ("Q", card.track1.middle_name);
  EXPECT_STREQ("2912", card.expiry);
  EXPECT_STREQ("101", card.service_code);
  EXPECT_EQ("card 411111******1111 MUSTERMANN/ERIKA Q expires 12/29 (tracks 1 2)",
            Text(*event));
  // Nothing of the tracks stays in the device service library's buffers.
  EXPECT_EQ(0, Service<QdvGetDataCaptureProc>("qdv_msr_get_track1")()[0]);
  EXPECT_EQ(0, Service<QdvGetDataCaptureProc>("qdv_msr_get_track2")()[0]);
  Bind<QdvposClearEventProc>(kit_, "qdvpos_clear_event")(&*event);
  EXPECT_EQ(0, event->data.card.account_number[0]);
}

// Without knowing the tracks a swipe brings, the card waits a moment after
// its last track for more, then comes alone.
TEST_F(PosKitTest, ACardWithoutItsTrack3ComesAfterTheGap) {
  Plug();
  OpenFromHeader();
  // 300 ms at the test's time scale: ample for the dispatch that follows.
  ASSERT_EQ(QDVPOS_OK, set_option_(QDVPOS_OPTION_CARD_GAP_MS, 30000));
  Present(PeripheralData::kTrack2, kTrack2);
  dispatch_();
  EXPECT_EQ(0, count_()) << "the card waits for more tracks";
  DispatchUntil([&] { return count_() == 1; });
  std::optional<QdvposEvent> event = Next();
  ASSERT_TRUE(event);
  EXPECT_EQ("card 411111******1111 expires 12/29 (track 2)", Text(*event));
}

// The device service library keeps one buffer per kind of data: a second
// barcode that comes before the program looks replaces the first there. The
// kit took each at its callback.
TEST_F(PosKitTest, ASecondScanBeforeTheProgramLooksIsKept) {
  Plug();
  OpenFromHeader();
  Present(PeripheralData::kBarcode, "4006381333931");
  Present(PeripheralData::kBarcode, "96385074");
  dispatch_();
  EXPECT_STREQ("96385074", reinterpret_cast<const char*>(
                               Service<QdvGetDataCaptureProc>("qdv_get_barcode")()));
  EXPECT_EQ(2, count_());
  EXPECT_EQ((Texts{"barcode 4006381333931 EAN-13", "barcode 96385074 EAN-8"}), Events());
}

TEST_F(PosKitTest, EveryKindInArrivalOrder) {
  Plug();
  OpenFromHeader();
  Swipe(kTrack1, ";4111111111111111=2912101?");
  Present(PeripheralData::kBarcode, "4006381333932");
  Present(PeripheralData::kKeyLock, "2");
  Present(PeripheralData::kFunctionCard, "CASHIER 7");
  dispatch_();
  EXPECT_EQ(4, count_());
  EXPECT_EQ((Texts{"card 411111******1111 MUSTERMANN/ERIKA Q expires 12/29 (tracks 1 2)",
                   "barcode 4006381333932 EAN-13, wrong check digit", "key lock 2",
                   "function card CASHIER 7"}),
            Events());
  EXPECT_EQ(0, count_());
}

// The program has its events handed to one callback from the dispatch.
TEST_F(PosKitTest, TheCallbackGetsEachEventFromTheDispatch) {
  Plug();
  OpenFromHeader();
  ASSERT_EQ(QDVPOS_OK, Bind<QdvposSetCallbackProc>(kit_, "qdvpos_set_event_callback")(
                           &OnEvent, reinterpret_cast<void*>(text_)));
  Present(PeripheralData::kBarcode, "036000291452");
  Present(PeripheralData::kKeyLock, "1");
  EXPECT_EQ(2, dispatch_());
  EXPECT_EQ((Texts{"barcode 036000291452 UPC-A", "key lock 1"}), delivered);
  EXPECT_EQ(0, count_());
}

// Frozen, the queue keeps 256 events; the next ones are counted by one
// error event in their place, which comes once the program resumes.
TEST_F(PosKitTest, FrozenTheQueueKeepsItsBoundThenSaysHowManyWereLost) {
  Plug();
  OpenFromHeader();
  ASSERT_EQ(QDVPOS_OK, set_option_(QDVPOS_OPTION_FREEZE_EVENTS, 1));
  const int sent = QDVPOS_QUEUE_BOUND + 3;
  for (int i = 0; i < sent; ++i) {
    Present(PeripheralData::kBarcode, std::to_string(i));
    if (i % 100 == 99) dispatch_();  // the host's keystroke queue is bounded too
  }
  dispatch_();
  EXPECT_EQ(QDVPOS_QUEUE_BOUND + 1, count_());
  EXPECT_FALSE(Next()) << "nothing is delivered while frozen";
  ASSERT_EQ(QDVPOS_OK, set_option_(QDVPOS_OPTION_FREEZE_EVENTS, 0));
  const Texts events = Events();
  ASSERT_EQ(static_cast<size_t>(QDVPOS_QUEUE_BOUND + 1), events.size());
  EXPECT_EQ("barcode 0 unknown", events.front());
  EXPECT_EQ("barcode 255 unknown", events[QDVPOS_QUEUE_BOUND - 1]);
  EXPECT_EQ("error: the queue held 256 events: 3 events were lost", events.back());
}

TEST_F(PosKitTest, DataEventsCanBeDisabledAndAutoDisabled) {
  Plug();
  OpenFromHeader();
  ASSERT_EQ(QDVPOS_OK, set_option_(QDVPOS_OPTION_DATA_EVENT_ENABLED, 0));
  Present(PeripheralData::kBarcode, "A1");
  Present(PeripheralData::kKeyLock, "4");
  EXPECT_EQ((Texts{"key lock 4"}), Events()) << "the key lock goes on";
  ASSERT_EQ(QDVPOS_OK, set_option_(QDVPOS_OPTION_AUTO_DISABLE, 1));
  Present(PeripheralData::kBarcode, "A2");
  ASSERT_EQ(QDVPOS_OK, set_option_(QDVPOS_OPTION_DATA_EVENT_ENABLED, 1));
  EXPECT_EQ((Texts{"barcode A1 unknown"}), Events());
  EXPECT_EQ(0, Bind<QdvposGetOptionProc>(kit_, "qdvpos_get_option")(
                   QDVPOS_OPTION_DATA_EVENT_ENABLED));
  ASSERT_EQ(QDVPOS_OK, set_option_(QDVPOS_OPTION_DATA_EVENT_ENABLED, 1));
  EXPECT_EQ((Texts{"barcode A2 unknown"}), Events());
  EXPECT_EQ(QDVPOS_ERR_ARGUMENT, set_option_(QDVPOS_OPTION_FREEZE_EVENTS, 2));
  EXPECT_EQ(QDVPOS_ERR_ARGUMENT, set_option_(99, 0));
}

TEST_F(PosKitTest, TheKeyLockPositionIsKept) {
  Plug();
  OpenFromHeader();
  auto position = Bind<QdvposVoidProc>(kit_, "qdvpos_keylock_position");
  EXPECT_EQ(-1, position());
  Present(PeripheralData::kKeyLock, "3");
  dispatch_();
  EXPECT_EQ(3, position()) << "kept as it comes, whether taken or not";
  // A key lock text that is no position is an error; the position stays.
  Present(PeripheralData::kKeyLock, "X");
  dispatch_();
  EXPECT_EQ(3, position());
  EXPECT_EQ((Texts{"key lock 3",
                   "error: the key lock typed \"X\", which is no position (0-255)"}),
            Events());
}

// A frame cut off by the start of another (a keyboard that dropped the
// frame's end key): the device service library drops it silently; the kit
// says so, naming the frame, before the data that came next.
TEST_F(PosKitTest, AFrameCutOffIsReported) {
  Plug();
  OpenFromHeader();
  const std::vector<uint8_t> keys = {0x62, 0xE2, 0x02, 0x82, 0x65, 0xE5,
                                     0x03, 0x83, 0x65, 0xE5};
  ASSERT_TRUE(platform::InjectScancodes(keys.data(), keys.size()));
  dispatch_();
  std::optional<QdvposEvent> error = Next();
  ASSERT_TRUE(error);
  EXPECT_EQ(QDVPOS_EVENT_ERROR, error->kind);
  EXPECT_EQ(QDVPOS_ERROR_FRAME_CUT, error->data.error.code);
  EXPECT_EQ(1u, error->data.error.data_type);
  EXPECT_EQ("error: a track 1 frame was cut off by the start of a barcode "
            "frame; its data is lost",
            Text(*error));
  std::optional<QdvposEvent> barcode = Next();
  ASSERT_TRUE(barcode);
  EXPECT_EQ("barcode 2 unknown", Text(*barcode));
}

// The program sets another language than the keyboard's: one warning, at
// the next dispatch, and none again for the same language.
TEST_F(PosKitTest, ALanguageOtherThanTheKeyboardsIsWarnedOnce) {
  Plug();
  OpenFromHeader();
  ASSERT_EQ(0, Service<QdvSetLanguageProc>("qdv_set_language")(qdv::kGR));
  EXPECT_EQ((Texts{"error: the device service library's language is now GR "
                   "(qdv_set_language), but the keyboard types in US: its data "
                   "comes out garbled"}),
            Events());
  Present(PeripheralData::kBarcode, "ZY-0042/A");
  EXPECT_EQ((Texts{"barcode YZ_0042-A unknown"}), Events());
  ASSERT_EQ(0, Service<QdvSetLanguageProc>("qdv_set_language")(qdv::kUS));
  EXPECT_TRUE(Events().empty());
}

// One descriptor for the program's poll(): readable when data came, and
// again while an event waits to be taken; quiet once it is.
TEST_F(PosKitTest, TheDescriptorWakesThePollLoop) {
  Plug();
  OpenFromHeader();
  pollfd fd = {Bind<QdvposVoidProc>(kit_, "qdvpos_event_fd")(), POLLIN, 0};
  ASSERT_GE(fd.fd, 0);
  dispatch_();
  EXPECT_EQ(0, poll(&fd, 1, 0));
  Present(PeripheralData::kBarcode, "4006381333931");
  EXPECT_EQ(1, poll(&fd, 1, 10000));
  dispatch_();
  EXPECT_EQ(1, poll(&fd, 1, 0)) << "the event waits";
  ASSERT_TRUE(Next());
  EXPECT_EQ(0, poll(&fd, 1, 0));
}

TEST_F(PosKitTest, ABarcodeRuleNamesTheSymbology) {
  Plug();
  OpenFromHeader();
  ASSERT_EQ(QDVPOS_OK, Bind<QdvposAddBarcodeRuleProc>(kit_, "qdvpos_add_barcode_rule")(
                           "]C1", "", QDVPOS_SYMBOLOGY_NAMED, "Code 128"));
  Present(PeripheralData::kBarcode, "]C1ABC-123");
  EXPECT_EQ((Texts{"barcode ABC-123 Code 128"}), Events());
}

// With the log on, the kit writes its events masked, and no library writes
// a track: not the number, not the name, not the discretionary data.
TEST_F(PosKitTest, NoTrackDataReachesTheLog) {
  std::ofstream(File("qdvi32.log")).close();
  Plug();
  OpenFromHeader();
  ASSERT_EQ(QDVPOS_OK, set_option_(QDVPOS_OPTION_CARD_TRACKS, 0x3));
  Swipe("%B4111111111111111^MUSTERMANN/ERIKA Q^2912101987654321?",
        ";4111111111111111=2912101987654?");
  ASSERT_EQ(1u, Events().size());
  std::ifstream in(File("qdvi32.log"));
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(std::string::npos, log.find("QDVPOS: card 411111******1111 expires 12/29 (tracks 1 2)"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("4111111111111111")) << log;
  EXPECT_EQ(std::string::npos, log.find("MUSTERMANN")) << log;
  EXPECT_EQ(std::string::npos, log.find("98765")) << log;
}

// A card swiped while the keyboard's header is being read (at the kit's
// open): its keystrokes are captured as if they were the reply. The
// interface library's log shows no code of them, only "--".
TEST_F(PosKitTest, ASwipeDuringTheHeaderReadIsNotLogged) {
  std::ofstream(File("qdvi32.log")).close();
  Plug();
  std::vector<uint8_t> swipe = {0x63, 0xE3};
  for (int i = 0; i < 8; ++i) swipe.insert(swipe.end(), {0x05, 0x85});  // "4"
  swipe.insert(swipe.end(), {0x63, 0xE3});
  ASSERT_TRUE(platform::InjectScancodes(swipe.data(), swipe.size()));
  open_("AT", QDVPOS_LANGUAGE_FROM_HEADER);  // the reply is spoilt: either way
  std::ifstream in(File("qdvi32.log"));
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(std::string::npos, log.find(" SC:-- ASCII: - ,")) << log;
  EXPECT_EQ(std::string::npos, log.find("SC:05")) << log;
  EXPECT_EQ(std::string::npos, log.find("SC:63")) << log;
}

TEST_F(PosKitTest, FailuresAreResultsWithReasons) {
  // No keyboard: the header cannot be read, nothing stays open.
  EXPECT_EQ(QDVPOS_ERR_HEADER, open_("AT", QDVPOS_LANGUAGE_FROM_HEADER));
  EXPECT_NE(nullptr, std::strstr(error_text_(), "the keyboard's header could not be read"))
      << error_text_();
  EXPECT_EQ(QDVPOS_ERR_NOT_OPEN, dispatch_());
  EXPECT_EQ(QDVPOS_ERR_ARGUMENT, open_("AT", 8));
  // A language named opens without a header.
  ASSERT_EQ(QDVPOS_OK, open_("AT", qdv::kFR));
  EXPECT_STREQ("", error_text_());
  EXPECT_EQ(QDVPOS_ERR_ALREADY_OPEN, open_("AT", qdv::kFR));
  EXPECT_EQ(QDVPOS_ERR_ARGUMENT, next_(nullptr));
  int32_t from_another_thread = 0;
  std::thread([&] { from_another_thread = dispatch_(); }).join();
  EXPECT_EQ(QDVPOS_ERR_WRONG_THREAD, from_another_thread);
  EXPECT_EQ(QDVPOS_OK, close_());
  EXPECT_EQ(QDVPOS_ERR_NOT_OPEN, close_());
}

}  // namespace
