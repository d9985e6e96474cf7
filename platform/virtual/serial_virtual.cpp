// The in-process back end of a serial port: a line to the SerialPeer
// registered in virtual_hardware.h. Every setting, byte and purge goes to
// the peer as it is; the peer does the waiting for bytes to read.
#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/serial_line.h"

namespace platform {
namespace {

// The in-process line is one line: open at most once at a time, like a
// COM port opened without sharing.
std::mutex g_line_mutex;
bool g_line_open = false;

bool ClaimLine() {
  std::lock_guard<std::mutex> lock(g_line_mutex);
  if (g_line_open) return false;
  g_line_open = true;
  return true;
}

void ReleaseLine() {
  std::lock_guard<std::mutex> lock(g_line_mutex);
  g_line_open = false;
}

class VirtualLine final : public SerialLine {
 public:
  explicit VirtualLine(std::shared_ptr<SerialPeer> peer)
      : peer_(std::move(peer)) {}
  ~VirtualLine() override { Close(); }

  bool GetLineSettings(LineSettings* settings) override {
    if (!peer_) return false;
    *settings = settings_;
    return true;
  }

  bool SetLineSettings(const LineSettings& settings) override {
    if (!peer_) return false;
    settings_ = settings;
    peer_->LineSettingsChanged(settings);
    return true;
  }

  bool Purge(unsigned flags) override {
    if (!peer_) return false;
    if (flags != 0) peer_->HostPurged(flags);
    return true;
  }

  ssize_t Write(std::span<const uint8_t> bytes, WaitDeadline) override {
    if (!peer_) return -1;
    if (!bytes.empty()) peer_->HostWrote(bytes);
    return static_cast<ssize_t>(bytes.size());
  }

  ssize_t ReadSome(std::span<uint8_t> buffer, WaitDeadline deadline) override {
    if (!peer_) return -1;
    if (buffer.empty()) return 0;
    // A peer that claims more than the buffer held cannot make the count
    // point past it.
    size_t n = std::min(peer_->HostRead(buffer, deadline), buffer.size());
    return static_cast<ssize_t>(n);
  }

  bool Close() override {
    if (!peer_) return false;
    peer_->HostClosed();
    peer_.reset();
    ReleaseLine();
    return true;
  }

 private:
  std::shared_ptr<SerialPeer> peer_;  // null once closed
  LineSettings settings_;
};

}  // namespace

std::unique_ptr<SerialLine> OpenVirtualLine(int port_number,
                                            std::string* error) {
  std::shared_ptr<SerialPeer> peer = RegisteredSerialPeer();
  if (!peer) {
    *error = "no such port (no virtual keyboard on the serial line)";
    return nullptr;
  }
  if (!ClaimLine()) {
    *error = "in use";
    return nullptr;
  }
  // Asked outside the lock: the peer may call back into the host layer.
  if (!peer->HostOpened(port_number)) {
    ReleaseLine();
    *error = "no such port (refused by the virtual keyboard)";
    return nullptr;
  }
  return std::make_unique<VirtualLine>(std::move(peer));
}

}  // namespace platform
