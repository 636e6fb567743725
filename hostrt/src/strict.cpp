/*
 * Only the exact value "1" turns strict mode on; the first answer is kept.
 */
#include "strict.h"

#include <cstdlib>
#include <cstring>

namespace hostrt::detail {

bool strict_mode() {
  static const bool strict = [] {
    const char* value = getenv("HOSTRT_STRICT");
    return value != nullptr && strcmp(value, "1") == 0;
  }();
  return strict;
}

}  // namespace hostrt::detail
