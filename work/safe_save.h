// The one way a picture file is written: through an exclusive temporary file
// in the target's directory that replaces the target only when the writer
// succeeded. Used by the viewer's saver thread and by lumivu-convert.
#pragma once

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

// Test seam: when set, called instead of save_dispatch with the request
// that carries the temporary file's descriptor.
extern int (*safe_save_writer)(const JobRequest& req);
