// The process-wide settings store: conversion parameters and the two locations, with their
// load-time defaults. Only the setter exports change them; each conversion export takes one
// snapshot of them and hands its driver what that driver needs.
#pragma once

#include <cstdint>

#include "modemvoice.h"

namespace mv {

struct Settings {
    int32_t pvf_ascii = 0;
    int32_t pvf_bits = 8;
    int16_t rmd_modem = 0;
    int16_t rmd_compression = 1;
    int32_t wav_bits = 8;
    int32_t lin_16bit = 0;
    int32_t lin_signed = 0;
    int32_t lin_speed = 8000;
    int32_t input_location = LOCATION_FILE;
    int32_t output_location = LOCATION_FILE;
};

extern Settings settings;

}  // namespace mv
