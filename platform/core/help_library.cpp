// Reading the help library's text into panels, with every link checked.
#include "help_library.h"

#include "pm.h"

namespace {

// Turns the library text into a HelpLibrary in two passes. The first gathers lines into numbered
// panels; the second trims each body and checks its links once all panels are known, so a link may
// point to a panel further down. The result is built in a local object and handed over only when
// every check has passed, so a failed parse leaves the caller's library as it was. Panel numbers
// run from 1 to 65535, which leaves 0 free to mean that none was given.
bool parse_panel_number(const std::string& s, uint16_t* out) {
  // Five digits at most keep v below 100000, far from overflow. "00042" gives 42, "000042" is
  // refused for its length and "70000" for its value.
  if (s.empty() || s.size() > 5) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v == 0 || v > 0xFFFF) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// A directive's word and the rest after it.
void split_word(const std::string& s, std::string* word, std::string* rest) {
  // "panel 1200 Open..." gives "panel" and "1200 Open..."; splitting that rest again gives the
  // number and the title. A leading blank gives an empty word, so ": panel" is an unknown
  // directive.
  size_t sp = s.find_first_of(" \t");
  *word = s.substr(0, sp);
  *rest = sp == std::string::npos ? "" : trim(s.substr(sp));
}

void drop_trailing_blank_lines(std::string& body) {
  while (!body.empty() && (body.back() == '\n' || body.back() == ' ' || body.back() == '\t')) body.pop_back();
}

}  // namespace

// "See [[1201|Save...]]" yields panel 1201 with the text "Save...". A null list only checks the
// body; after a failure the list keeps the links found before it.
bool help_body_links(const std::string& body, std::vector<HelpLink>* links) {
  size_t pos = 0;
  for (;;) {
    size_t open = body.find("[[", pos);
    if (open == std::string::npos) break;
    size_t close = body.find("]]", open + 2);
    if (close == std::string::npos) return false;
    std::string inner = body.substr(open + 2, close - open - 2);
    size_t bar = inner.find('|');
    // A link has to stay on one line. The first bar separates number and text, so the text may
    // contain further bars.
    if (bar == std::string::npos || inner.find('\n') != std::string::npos) return false;
    HelpLink link;
    if (!parse_panel_number(inner.substr(0, bar), &link.panel)) return false;
    link.text = trim(inner.substr(bar + 1));
    if (link.text.empty()) return false;
    if (links) links->push_back(std::move(link));
    pos = close + 2;
  }
  // A closing mark left after the last link has no opening one, so the body is malformed.
  return body.find("]]", pos) == std::string::npos;
}

uint32_t parse_help_library(const std::string& text, HelpLibrary* out, std::string* error) {
  auto fail = [&](size_t line, const std::string& why) -> uint32_t {
    if (error) *error = (line ? "line " + std::to_string(line) + ": " : std::string()) + why;
    return HMERR_INVALID_LIB_FILE;
  };
  if (text.size() > HELP_LIBRARY_MAX_BYTES) return fail(0, "larger than the help library may be");
  if (text.find('\0') != std::string::npos) return fail(0, "a NUL byte in the text");
  HelpLibrary lib;
  HelpPanel* current = nullptr;
  size_t line_no = 0;
  size_t start = 0;
  // The test includes start equal to the size, so text after the last newline, or an empty last
  // line, is still taken; the extra blank line this can add to a body is trimmed later.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skipped before the body is added to, so a comment inside a panel leaves no blank line there.
    if (!line.empty() && line[0] == '#') continue;
    if (!line.empty() && line[0] == ':') {
      std::string word, rest;
      split_word(line.substr(1), &word, &rest);
      if (word == "panel") {
        std::string number, title;
        split_word(rest, &number, &title);
        uint16_t id;
        if (!parse_panel_number(number, &id)) return fail(line_no, "a panel needs a number from 1 to 65535");
        if (title.empty()) return fail(line_no, "panel " + number + " has no title");
        if (lib.panels.count(id)) return fail(line_no, "panel " + number + " is there twice");
        // The pointer stays valid while more panels are added, since a std::map does not move its
        // elements.
        current = &lib.panels[id];
        current->id = id;
        current->title = title;
      } else if (word == "contents" || word == "using") {
        uint16_t id;
        // The whole rest must be the number, so "100 extra" fails. A repeated directive replaces
        // the earlier number.
        if (!parse_panel_number(rest, &id)) return fail(line_no, ":" + word + " needs a panel number");
        (word == "contents" ? lib.contents : lib.using_help) = id;
      } else {
        return fail(line_no, "unknown directive :" + word);
      }
      continue;
    }
    if (!current) {
      if (trim(line).empty()) continue;
      return fail(line_no, "text before the first panel");
    }
    current->body += line;
    current->body += '\n';
  }
  if (lib.panels.empty()) return fail(0, "no panels");
  for (auto& [id, panel] : lib.panels) {
    drop_trailing_blank_lines(panel.body);
    size_t lead = panel.body.find_first_not_of("\n");
    // Only newlines are removed in front, so the indentation of the first text line is kept.
    panel.body.erase(0, lead == std::string::npos ? panel.body.size() : lead);
    if (!help_body_links(panel.body, &panel.links))
      return fail(0, "panel " + std::to_string(id) + " has a malformed link");
    for (const HelpLink& l : panel.links)
      if (!lib.panels.count(l.panel))
        return fail(0, "panel " + std::to_string(id) + " links to panel " + std::to_string(l.panel) +
                           ", which is not there");
  }
  // 0 means the directive was absent; a number without a panel fails as well.
  if (!lib.contents || !lib.panels.count(lib.contents)) return fail(0, "no contents panel");
  if (!lib.using_help || !lib.panels.count(lib.using_help)) return fail(0, "no Using Help panel");
  *out = std::move(lib);
  return 0;
}

std::vector<std::pair<uint16_t, std::string>> help_contents(const HelpLibrary& lib) {
  std::vector<std::pair<uint16_t, std::string>> out;
  auto it = lib.panels.find(lib.contents);
  // A library that was never filled has contents 0 and no panels, and so gives an empty list.
  if (it == lib.panels.end()) return out;
  for (const HelpLink& l : it->second.links) out.emplace_back(l.panel, l.text);
  return out;
}
