// The help library: our plain-text format of numbered panels, each with a
// title and a body, and links between them. Read by the help manager.
//
//   # a comment line
//   :contents 100            the panel Help Contents shows (its links are the contents list)
//   :using 101               the panel Using Help shows
//   :panel 1200 Open...      a panel: number 1..65535 and title; its body follows
//   Body text. Lines join into paragraphs; a blank line ends a paragraph,
//   a line starting with "- " is a list item, [[1201|Save...]] links to panel 1201.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The largest library read: a help text of a few hundred kilobytes at most.
constexpr size_t HELP_LIBRARY_MAX_BYTES = 1u << 20;

struct HelpLink {
  uint16_t panel;
  std::string text;
};

struct HelpPanel {
  uint16_t id = 0;
  std::string title;
  std::string body;             // as written, links in [[N|text]] form
  std::vector<HelpLink> links;  // in order of appearance
};

struct HelpLibrary {
  std::map<uint16_t, HelpPanel> panels;
  uint16_t contents = 0;
  uint16_t using_help = 0;
};

// Parses a library's text. 0 on success, else the HMERR_ code (a malformed
// line, a duplicate or missing panel, a link to a panel that is not there).
// `error` (optional) names the line and the fault.
uint32_t parse_help_library(const std::string& text, HelpLibrary* out, std::string* error = nullptr);

// The body's links in order of appearance; false for a malformed link.
bool help_body_links(const std::string& body, std::vector<HelpLink>* links);

// The contents list: the links of the contents panel (panel, text).
std::vector<std::pair<uint16_t, std::string>> help_contents(const HelpLibrary& lib);
