#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "tools/binary_stdio.h"

namespace kc {

void SetBinaryStdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace kc
