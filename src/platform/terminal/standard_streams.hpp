#pragma once

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Call it first in main,
// before anything opens a descriptor: otherwise a pipe or file could take the number and
// be read as the operator's input or receive the program's output. Returns false when
// /dev/null cannot be opened.
bool ensure_standard_descriptors();

}  // namespace platform
