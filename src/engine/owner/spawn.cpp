/*
 * Assembles the engine and hands its state to a single thread. The project writer and the device
 * watching each get a sender of one request queue, and the engine thread alone reads it, so their
 * results reach the state in turn and without locks. The Owner is built on the calling thread,
 * then moved into the engine thread, which also destroys it.
 */
#include "src/engine/owner/spawn.hpp"

#include <stdexcept>
#include <utility>

#include "src/logging/logging.hpp"

namespace engine::owner {

namespace {
const logging::Module log{"engine::owner"};
}

Owner::Owner(settings::EngineSettings loaded, Requests::Sender requests_, Frames::Sender frames_,
             project::Writer writer_)
    : engine_settings(std::move(loaded)),
      frames(std::move(frames_)),
      requests(std::move(requests_)),
      writer(std::move(writer_)),
      saved_setup(trace::Setup::of(engine_settings)) {
  run.status = "Stopped";
  // The published copy starts equal to the real settings and run, so the first publish() does not
  // report them as changed.
  published.settings = engine_settings;
  published.run = run;
  published.project.position.clear();
}

Engine spawn() {
  auto request_channel = channel::queue<Req>();
  Requests::Sender requests = request_channel.first;
  auto frames_channel = channel::latest(std::make_shared<const proto::Frames>());
  auto loaded = settings::EngineSettings::load();

  auto writer = project::Writer::spawn([requests](project::Ticket t, std::optional<std::string> error) {
    std::optional<Target> target;
    // Connection 0 marks a save that no command asked for, such as an autosave, so its result has
    // nobody to answer.
    if (t.connection != 0) target = Target{t.connection, t.line};
    requests.send(req::Saved{std::move(t.name), t.edits, t.generation, std::move(error), t.autosave, target});
  });
  if (!writer) throw std::runtime_error("spawn project disk thread: " + writer.error());

  auto owner = std::make_unique<Owner>(std::move(loaded), requests, std::move(frames_channel.first),
                                       std::move(*writer));
  auto watching = std::make_unique<DeviceWatching>(requests);

  auto failed = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread;
  try {
    thread = std::jthread([owner = std::move(owner), queue = std::move(request_channel.second),
                           failed](std::stop_token stop) mutable {
      try {
        owner->run_loop(queue, std::move(stop));
      } catch (...) {
        log.error(fmt::format("engine thread failed: {}", logging::exception_text(std::current_exception())));
        failed->store(true);
      }
      owner.reset();  // ends the change broadcast and the frames channel with the thread
    });
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("spawn engine thread: ") + e.what());
  }
  return Engine{std::move(requests), std::move(frames_channel.second), std::move(watching), std::move(failed),
                std::move(thread)};
}

}  // namespace engine::owner
