// A path's directory and name parts, and its name's extension.
#include "work/file_names.h"

void split_path(const std::string& path, std::string* dir, std::string* name) {
  size_t slash = path.rfind('/');
  // The slash stays with the directory, so dir + name always gives back path; force_extension
  // relies on this.
  if (dir) *dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (name) *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string file_name_part(const std::string& path) {
  std::string name;
  split_path(path, nullptr, &name);
  return name;
}

std::string force_extension(const std::string& path, const std::string& extension, bool always) {
  std::string dir, name;
  split_path(path, &dir, &name);
  // Searching the name alone ignores dots in directories: "v1.2/scan" becomes "v1.2/scan.jpg", and
  // "a.b.gif" becomes "a.jpg".
  size_t dot = name.find('.');
  if (dot == std::string::npos || always) {
    if (dot != std::string::npos) name.resize(dot);
    name += extension;
  }
  return dir + name;
}
