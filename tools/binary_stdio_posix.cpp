#include "tools/binary_stdio.h"

namespace kc {

// POSIX streams have no text mode.
void SetBinaryStdio() {}

}  // namespace kc
