// Where the compiler's checks report what they found. Every report counts as
// one error and is listed with the source line it belongs to; reading goes on.
#ifndef QDV_QDVC32_DIAGNOSTICS_H_
#define QDV_QDVC32_DIAGNOSTICS_H_

#include <string_view>

namespace qdvc32 {

class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  virtual void Error(std::string_view message) = 0;
};

}  // namespace qdvc32

#endif  // QDV_QDVC32_DIAGNOSTICS_H_
