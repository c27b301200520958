// A folder of this process's own under the temporary folder ($TMPDIR, else /dev/shm or /tmp),
// made at the first call and removed with all it holds when the process ends normally. A target
// that stops on a finding leaves it behind for a look.
#pragma once

#include <string>

namespace fuzz {

const std::string& ScratchFolder();

}  // namespace fuzz
