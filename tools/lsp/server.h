// The language server: JSON-RPC messages in, answers and notifications out.
// The main thread hands every message to Handle; one checker thread runs the
// translator's passes, one document version at a time, and publishes what it
// found. A newer version of a document supersedes one still being checked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quilm_lsp {

class Server {
public:
  // `write` sends one message body (framing is the caller's); it is called
  // from both threads, never at the same time.
  explicit Server(std::function<void(const std::string &)> write);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // One message body as it arrived, well formed or not.
  void Handle(std::string_view body);

  // After "exit": the process ends with Exit_code (0 when "shutdown" came first).
  bool Finished() const;
  int Exit_code() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace quilm_lsp
