#include "src/web/deadline.hpp"

namespace web {

Deadline::Deadline(boost::asio::ip::tcp::socket& socket, std::chrono::steady_clock::duration limit)
    : state_(std::make_shared<State>()), timer_(socket.get_executor(), limit) {
  // The state outlives this deadline; the socket is touched only while the operation it
  // limits is pending, which keeps the socket's owner alive.
  timer_.async_wait([state = state_, &socket](boost::system::error_code error) {
    if (error || state->over) return;
    state->passed = true;
    boost::system::error_code ignored;
    socket.close(ignored);
  });
}

Deadline::~Deadline() {
  state_->over = true;
  timer_.cancel();
}

}  // namespace web
