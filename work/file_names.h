// Path pieces shared by the file dialogs, batch compression, the save path
// and the converter: a path's directory and name parts, and a name's
// extension replaced or added.
#pragma once

#include <string>

// Directory part (up to and including the last '/', empty without one) and name part.
void split_path(const std::string& path, std::string* dir, std::string* name);
// The name part alone (after the last '/').
std::string file_name_part(const std::string& path);
// The extension of the name part starts at its first '.' (a name that starts
// with '.' is all extension). Replaces it (always) or adds one to a name
// that has none.
std::string force_extension(const std::string& path, const std::string& extension, bool always);
