// The service's log: one line per event on stderr, which the journal
// takes (it adds the time and the unit). Lines say what happened to the
// port, the programs and the keyboard; never a key, a scancode or card
// data.
//
// Thread: any (each line is one write).
#ifndef QDV_QDVD_SERVICE_LOG_H_
#define QDV_QDVD_SERVICE_LOG_H_

namespace qdvd {

// printf-style; "qdvd: " is put before and a line break after.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qdvd

#endif  // QDV_QDVD_SERVICE_LOG_H_
