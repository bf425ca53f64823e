// One conversion from an input end to an output end.
#pragma once

#include "engine/base/audio.h"

namespace mve {

// False with the reason in `status`; notes of what was done go there too.
bool convert(mve_end& input, mve_end& output, const Options& options, mve_progress progress,
             void* user, Status& status);

}  // namespace mve
