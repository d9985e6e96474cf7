#include "qdvd/program_connection.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace qdvd {

ProgramConnection::ProgramConnection(int fd, ProgramId id, Peer peer)
    : fd_(fd), id_(id), peer_(std::move(peer)) {}

ProgramConnection::~ProgramConnection() { close(fd_); }

ProgramConnection::Received ProgramConnection::Receive(Message* message) {
  // One byte more than a message, and MSG_TRUNC: a longer one is seen.
  unsigned char buffer[sizeof(Message) + 1];
  ssize_t n;
  do {
    n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Received::kNothing
                                                            : Received::kEnded;
  if (n == 0) return Received::kEnded;
  if (n != static_cast<ssize_t>(sizeof(Message))) return Received::kMalformed;
  std::memcpy(message, buffer, sizeof(Message));
  return IsRequest(*message) ? Received::kMessage : Received::kMalformed;
}

bool ProgramConnection::Send(const Message& message) {
  ssize_t n;
  do {
    n = send(fd_, &message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof message);
}

bool IsRequest(const Message& message) {
  switch (message.type) {
    case MessageType::kHello:
    case MessageType::kSend:
    case MessageType::kHold:
    case MessageType::kRelease:
    case MessageType::kStatus:
      return true;
    case MessageType::kWatchKeys:
    case MessageType::kVerdict:
      return message.status <= 1;
    default:
      return false;
  }
}

}  // namespace qdvd
