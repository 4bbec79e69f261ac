#pragma once

namespace kc {

// Puts stdin, stdout and stderr into binary mode, so that bytes pass unchanged: no CR added
// before LF, none removed.
void SetBinaryStdio();

}  // namespace kc
