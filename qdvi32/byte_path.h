// The ways a byte reaches the keyboard, behind one interface: the keyboard
// controller's ports (Windows 95/98), the NT 4.0 keyboard device, the
// Windows 2000/XP filter driver, a serial port and the USB transport. Each
// is implemented once, in its own file (controller_path, nt4_path,
// filter_driver_path, serial_transport, usb_path), and which one serves
// a use is decided in one place, ChoosePath, from the selection flags of
// the library state and the transport table below.
//
// The transport table: for each use, the flags tried in order; the first
// one set names the path, and if none is set the last column decides.
//
//   use                                   order                         none set
//   kSend     (qdv_snd_interface)         serial, NT 4.0, USB, 2000/XP  controller
//   kDirect   (qdv_snd_direct, detection, USB, serial, 2000/XP, NT 4.0  controller
//              the transfer's own steps)
//   kReceive  (a block read back)         USB download mode, serial,    controller
//                                         NT 4.0, USB, 2000/XP
//   kUploadBlock (the upload's block)     USB                           controller
//   kSelection (qdv_get_interface,        95/98, NT 4.0, 2000/XP, USB   none
//               qdv_chk_interface, qdv_echo_check)
//
// So a serial port opened once keeps carrying qdv_snd_interface's bytes,
// and a "USB" interface string on a machine whose automatic choice is the
// NT 4.0 device sends the interface bytes to that device but the direct
// ones to USB, as the library always did.
//
// Callers never ask which path they hold: what a path does differently is
// a member of the interface.
//
// Thread: the caller's (the library's one thread).
#ifndef QDV_QDVI32_BYTE_PATH_H_
#define QDV_QDVI32_BYTE_PATH_H_

#include <stddef.h>
#include <stdint.h>

namespace qdvi32 {

class BytePath {
 public:
  virtual ~BytePath() = default;

  // qdv_snd_interface's form of one byte (on the controller ports the
  // indicator tunnel), with the path's log line: 0 = acknowledged, else the
  // path's error code.
  virtual uint8_t Send(uint8_t byte) const = 0;
  // The byte as it is: 0 = acknowledged.
  virtual uint8_t SendDirect(uint8_t byte) const = 0;

  // One run of the path's mode probe: 0 = a keyboard answered (or the
  // probe could not run, or the path has none), 1 = none answered (the
  // probe's own failure text is set).
  virtual uint8_t Probe() const = 0;
  // How often a download's detection runs the probe, and what it says when
  // every run failed.
  virtual int probe_runs() const { return 3; }
  virtual const char* detection_failure() const = 0;

  // qdv_chk_interface on this path: 0 = answered or not tested, 1 = not
  // detected.
  virtual uint8_t Check() const { return Probe(); }
  // Whether qdv_echo_check probes this path (else it answers 0).
  virtual bool probed_by_echo_check() const { return false; }
  // The interface number qdv_get_interface reports.
  virtual uint8_t number() const = 0;

  // Reads one block of keyboard memory into the memory image: the block
  // result (keytable_upload.h). The paths that reach the keyboard over the
  // PS/2 socket read the typed reply through the device service library.
  virtual uint8_t ReceiveBlock(uint16_t address, uint8_t length) const;
  // The upload's block length.
  virtual uint8_t upload_block_length() const { return 16; }

  // Whether the keyboard's replies come as typed keystrokes, which need the
  // device service library's hook; a serial port reads them from the line.
  virtual bool replies_typed() const { return true; }
  // After a command, reads what the keyboard answered on the line into
  // `buffer` (at most `size` bytes): the count; 0 where replies are typed.
  virtual size_t ReadAnswer(uint8_t* buffer, size_t size) const;

  // ---- What a download does differently on this path ----

  // Whether the keyboard's new-mode replies (block acknowledgements, the
  // checksum update's completion code) come over the path itself instead
  // of typed; a download then makes none of its pauses (the USB keyboard
  // in its HID download mode).
  virtual bool replies_over_path() const { return false; }
  // One such reply (0: none came), and dropping what else came.
  virtual uint8_t ReadReply() const { return 0; }
  virtual void DropReplies() const {}
  // The classic-mode block length.
  virtual int32_t download_block_length() const { return 64; }
  // Before the keyboard is looked for, and between the probe and the first
  // block.
  virtual void BeginDownload() const {}
  virtual void ResetBeforeDownload() const {}
  // Whether every data block goes out once more before its counted send.
  virtual bool sends_block_twice() const { return false; }
  // Whether the header can be read back to verify the checksum, and the
  // interface text of that read.
  virtual bool reads_header_back() const { return true; }
  virtual const char* header_interface() const { return "AT"; }
  // Gives back what the path bound for the operation.
  virtual void Release() const {}
};

enum class PathUse { kSend, kDirect, kReceive, kUploadBlock, kSelection };

// The path the selection gives `use`; null only for kSelection when no
// interface is chosen.
const BytePath* ChoosePath(PathUse use);
// ChoosePath for the uses that always have a path.
const BytePath& PathFor(PathUse use);

// qdv_snd_interface: logs "snd_data2", makes the automatic choice if none
// was made, sends over PathFor(kSend).
uint8_t SendInterface(uint8_t byte);
// qdv_snd_direct (snd_data): the same over PathFor(kDirect), the byte as it
// is.
uint8_t SendDirect(uint8_t byte);

}  // namespace qdvi32

#endif  // QDV_QDVI32_BYTE_PATH_H_
