#pragma once
// A time limit on one operation of a socket. A Beast stream's own expiry is no such limit: set
// while no read is pending, it also limits every read started until it is set again, and
// clearing it leaves a pending read's limit in place, so a browser's read begun while a frame
// was being sent ended that send's limit later, however healthy the browser.
#include <chrono>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace web {

class Deadline {
 public:
  // Closes `socket`, failing whatever is pending on it, when `limit` passes before this
  // deadline is let go. The socket's executor runs the close, so it never races its owner.
  Deadline(boost::asio::ip::tcp::socket& socket, std::chrono::steady_clock::duration limit);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Whether the limit passed and the socket was closed.
  bool passed() const { return state_->passed; }

 private:
  struct State {
    bool over = false;  // the operation ended: a late firing touches nothing
    bool passed = false;
  };
  std::shared_ptr<State> state_;
  boost::asio::steady_timer timer_;
};

}  // namespace web
