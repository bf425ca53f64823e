// Status::fail for the tests of the audio stages, which run without the rest of the engine.
#include "engine/audio.h"

bool mve::Status::fail(int32_t c, std::string m) {
    if (code == MVE_OK) {
        code = c;
        message = std::move(m);
    }
    return false;
}
