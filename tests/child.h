// Runs part of a test in a child process of its own (another user's rights,
// a fresh memory peak) and brings back its result, the messages the fake
// worker services recorded there, and the child's resource use.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/formats/fake_worker.h"

struct ChildRun {
  int result = -1;                    // what body returned; -1 when the child reported nothing
  std::vector<std::string> messages;  // the texts of fake_worker.messages, in order
  rusage usage{};
};

// Nothing of the child's state (globals, files it opened) reaches the test
// process; the report comes back through a pipe, one line each.
inline ChildRun run_in_child(const std::function<int()>& body) {
  ChildRun out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    fake_worker.messages.clear();
    std::string report = std::to_string(body()) + "\n";
    for (const FakeMessage& m : fake_worker.messages) report += m.text + "\n";
    const bool sent = write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(sent ? 0 : 4);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  wait4(pid, &status, 0, &out.usage);
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = text.substr(at, nl - at);
    if (at == 0) out.result = std::stoi(line);
    else out.messages.push_back(line);
  }
  return out;
}
