// One program's connection to the service: its socket, who it is, and the
// messages it sends, taken one whole message at a time and never trusted:
// a message of another size, of an unknown type or with a field out of its
// range ends the connection.
//
// Sending never blocks: a reply that does not fit the socket now ends the
// connection (a program that reads no replies is stalled or hostile), a
// key offer that does not fit is not sent (the key chain then skips the
// program, as if it gave no verdict).
//
// Owns the socket; closed at destruction. Thread: the service's loop.
#ifndef QDV_QDVD_PROGRAM_CONNECTION_H_
#define QDV_QDVD_PROGRAM_CONNECTION_H_

#include "common/qdvd_protocol.h"
#include "qdvd/key_chain.h"
#include "qdvd/peer_credentials.h"

namespace qdvd {

class ProgramConnection {
 public:
  enum class Received {
    kMessage,    // *message holds one
    kNothing,    // nothing more now
    kEnded,      // the program closed its end, or the socket failed
    kMalformed,  // a message that is none: the connection is to end
  };

  ProgramConnection(int fd, ProgramId id, Peer peer);
  ~ProgramConnection();
  ProgramConnection(const ProgramConnection&) = delete;
  ProgramConnection& operator=(const ProgramConnection&) = delete;

  Received Receive(Message* message);
  // False when it could not be sent whole now.
  bool Send(const Message& message);

  int fd() const { return fd_; }
  ProgramId id() const { return id_; }
  const Peer& peer() const { return peer_; }

  bool welcomed = false;  // said kHello of our version
  bool ending = false;    // to be closed once the loop's turn is over

 private:
  const int fd_;
  const ProgramId id_;
  const Peer peer_;
};

// Whether `message`, from a program, is one the service takes: a request
// type, its on/off or verdict field 0 or 1.
bool IsRequest(const Message& message);

}  // namespace qdvd

#endif  // QDV_QDVD_PROGRAM_CONNECTION_H_
