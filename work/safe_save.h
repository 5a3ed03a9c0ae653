// The one way a picture file is written: through an exclusive temporary file
// in the target's directory that replaces the target only when the writer
// succeeded. Used by the viewer's saver thread and by lumivu-convert.
#pragma once

#include <functional>
#include <string>

#include "codec/request.h"

// Where a save of `path` really writes: symbolic links are followed to the
// file they name (the link itself stays). Empty with *reason set when the
// target cannot be replaced (not a regular file, a link loop).
std::string resolve_save_target(const std::string& path, std::string* reason);

// Temporary file name for a target: hidden, in the same directory, saying
// what it is, and within the directory's name-length limit.
std::string save_temp_template(const std::string& target);

// Runs the save dispatch for req (req.path is the target) through a
// temporary file, whose descriptor the writer gets in req.output_fd (the
// path stays the target's, for messages). A refused target, a failed or a
// cancelled save leaves an existing target as it was and nothing beside it;
// a file the user could not open for writing is not replaced; the old file's
// permission bits are kept, and its owner and group, or the user is asked
// whether to go on without them. Returns 1 after the target was replaced,
// else 0 (the user has been told through the worker message box).
int safe_save(const JobRequest& req);

// A writer of the save path: writes the file into req.output_fd; 1 when
// the whole file was written.
using SaveWriter = std::function<int(const JobRequest& req)>;
// safe_save with another writer than the save dispatch (batch compression's
// encoder); when open_failure is set, a target that cannot be created or
// replaced is reported with that text (and, where the services show them,
// the system's reason) instead of "Could not open output file!".
int safe_save_with(const JobRequest& req, const SaveWriter& writer, const char* open_failure);

// Test seam: when set, called instead of save_dispatch with the request
// that carries the temporary file's descriptor.
extern int (*safe_save_writer)(const JobRequest& req);
