// The settings store.
#include "interface/settings.h"

#include "stream/stream.h"

namespace mv {

Settings settings;

void reset_settings() {
    settings = Settings{};
    set_input_location(LOCATION_FILE);
    set_output_location(LOCATION_FILE);
}

}  // namespace mv
