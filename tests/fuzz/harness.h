// Shared set-up of the fuzz harnesses: quiet worker services, the picture's
// information block, and requests that read the input from memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/request.h"

// Installs the quiet services (questions answered Yes, nothing printed, no
// cancel) and allocates the picture's information block. Idempotent.
void harness_init();

// A load request whose reader parses data in place (no file is written).
JobRequest harness_request(const uint8_t* data, size_t size, bool eight_bit, bool dither);

struct InputModule;
// Every row of the input module that select installs, reading req's bytes
// (the modules batch compression reads); its failures end it quietly.
void harness_read_rows(const JobRequest& req, void (*select)(InputModule* m));

// Where writers write: a sink that keeps nothing.
constexpr const char* HARNESS_OUTPUT = "/dev/null";

// Frees the pixels and zeroes the information block and picture fields, as
// the load sequence does before every load.
void harness_reset_picture();
