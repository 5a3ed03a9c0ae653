// Shared set-up of the fuzz harnesses: quiet worker services, the picture's
// information block, the input written to a file of the process's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Installs the quiet services (questions answered Yes, nothing printed, no
// cancel) and allocates the picture's information block. Idempotent.
void harness_init();

// Writes the input to this process's scratch file and returns its path.
const std::string& harness_input_file(const uint8_t* data, size_t size);

// A second scratch path for writers.
const std::string& harness_output_file();

// Frees the pixels and zeroes the information block and picture fields, as
// the load sequence does before every load.
void harness_reset_picture();
