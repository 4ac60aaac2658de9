// Saves a project through the disk writer and stops dead halfway through writing the file,
// telling its parent on standard output, which then kills it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "api/client/file_ops.hpp"
#include "src/engine/project/writer.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  using api::client::detail::FileOps;
  FileOps ops = FileOps::system();
  auto system_write = ops.write;
  ops.write = [system_write](int fd, const void* data, std::size_t size) -> ssize_t {
    const std::size_t half = size / 2;
    if (system_write(fd, data, half) != static_cast<ssize_t>(half)) return -1;
    std::puts("half written");
    std::fflush(stdout);
    for (;;) ::pause();
  };
  auto writer = engine::project::Writer::spawn(
      [](engine::project::Ticket, std::optional<std::string>) {},
      [&ops](const std::filesystem::path& path,
             std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
        auto done = api::client::detail::write_atomic_with(ops, path, std::as_bytes(bytes));
        if (!done) return std::unexpected(done.error().message());
        return {};
      });
  if (!writer) return 1;
  engine::trace::Session session;
  session.position = argv[2];
  session.sources.assign(2000, std::string(100, 'S'));  // enough bytes to cut in half
  writer->write({argv[1], session, engine::project::Ticket{"Show", 1, 1}});
  for (;;) ::pause();
}
