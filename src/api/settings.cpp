// The settings store, holding its defaults from load on.
#include "api/settings.h"

namespace mv {

Settings settings;

}  // namespace mv
