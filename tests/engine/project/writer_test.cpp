// The disk writer thread: newest write per file, flushes that wait for earlier writes and say
// when they gave up, draining on drop, failures logged and reported, and a completion
// callback that throws.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "api/client/write_atomic.hpp"
#include "src/engine/project/writer.hpp"
#include "src/engine/trace/project_file.hpp"
#include "tests/engine/project/fixture.hpp"

namespace {

using namespace project_test;
using namespace engine::project;
using engine::trace::Session;

// Writes files for real after recording them; while closed, every write waits at the gate.
class Disk {
 public:
  // The returned function holds a pointer to this Disk and runs on the writer's thread, so the
  // Disk must outlive the Writer. The tests declare it first, so that it is destroyed last.
  WriteFile fn() {
    return [this](const fs::path& path,
                  std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
      std::unique_lock lock(mutex_);
      // Counted before the gate, so wait_entered() can return while this write is still held
      // there.
      ++entered_;
      changed_.notify_all();
      // Waiting releases the mutex; otherwise open() and written() would block for as long as a
      // write is held.
      changed_.wait(lock, [&] { return open_; });
      // Recorded before the real write, so the entry is there even if that write fails. A session
      // marked "busy" for G.kvproject gives "G.kvproject:busy"; bytes that don't decode give the
      // decoder's error in place of the mark.
      auto session = Session::try_decode(bytes);
      written_.push_back(path.filename().string() + ":" + (session ? session->position : session.error()));
      changed_.notify_all();
      auto done = api::client::write_atomic(path, std::as_bytes(bytes));
      if (!done) return std::unexpected(done.error().message());
      return {};
    };
  }
  void close() { set_open(false); }
  void open() { set_open(true); }
  // Waits until `n` writes have started.
  void wait_entered(int n) {
    // The count covers the Disk's whole life and is never reset. With the gate closed, returning
    // for n = 1 means the first write has left the queue and is stuck.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= n; });
  }
  std::vector<std::string> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  void set_open(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    // Writes at the gate and callers of wait_entered() share this condition variable, so all are
    // woken and each checks its own condition again.
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  // Open from the start: a test that never closes the gate gets plain writes.
  bool open_ = true;
  int entered_ = 0;
  std::vector<std::string> written_;
};

// The outcomes the completion callback received.
class Outcomes {
 public:
  Saved fn() {
    return [this](Ticket t, std::optional<std::string> error) {
      std::lock_guard lock(mutex_);
      // An empty string stands for success, so a good save with ticket "a3" becomes {"a3", ""}.
      got_.emplace_back(t.name, error.value_or(""));
    };
  }
  std::vector<std::pair<std::string, std::string>> got() {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> got_;
};

// The mark travels in the position field through encoding and decoding, which lets a test tell
// which of several writes reached a file.
Session marked(std::string mark) {
  Session s;
  s.position = std::move(mark);
  return s;
}

Bytes encode_or_empty(const Session& s) { return engine::trace::encode_project(s).value_or(Bytes{}); }

// Without a ticket the write is still made, but the completion callback hears nothing of it.
Write write_of(const fs::path& path, std::string mark, std::optional<std::string> ticket = std::nullopt) {
  Write w{path, marked(std::move(mark)), std::nullopt};
  if (ticket) w.ticket = Ticket{*ticket, 4, 2};
  return w;
}

using WriterTest = ConfigTest;

TEST_F(WriterTest, WritesOnlyTheNewestPendingWriteOfEachFile) {
  Disk disk;
  Outcomes outcomes;
  auto writer = Writer::spawn(outcomes.fn(), disk.fn());
  ASSERT_TRUE(writer);
  disk.close();
  writer->write(write_of(dir / "G.kvproject", "busy"));
  // The writer must be stuck in G before the others are queued. Otherwise it could take A's "1"
  // before "3" arrives to replace it, and the result would depend on timing.
  disk.wait_entered(1);
  writer->write(write_of(dir / "A.kvproject", "1", "a1"));
  writer->write(write_of(dir / "B.kvproject", "2", "b2"));
  writer->write(write_of(dir / "A.kvproject", "3", "a3"));
  disk.open();
  writer->flush();

  // A's "3" replaces "1" and takes its place behind B, so B comes before A. The replaced write's
  // ticket "a1" gets no outcome at all.
  EXPECT_EQ(disk.written(), (std::vector<std::string>{"G.kvproject:busy", "B.kvproject:2", "A.kvproject:3"}));
  EXPECT_EQ(outcomes.got(), (std::vector<std::pair<std::string, std::string>>{{"b2", ""}, {"a3", ""}}));
  EXPECT_EQ(Session::try_read(dir / "A.kvproject").value().position, "3");
  EXPECT_EQ(Session::try_read(dir / "B.kvproject").value().position, "2");
}

// A broken flush that answered before the earlier writes would say it had finished.
TEST_F(WriterTest, FlushWaitsForEveryEarlierWrite) {
  Disk disk;
  Outcomes outcomes;
  auto writer = Writer::spawn(outcomes.fn(), disk.fn());
  ASSERT_TRUE(writer);
  disk.close();
  writer->write(write_of(dir / "G.kvproject", "busy"));
  disk.wait_entered(1);
  writer->write(write_of(dir / "A.kvproject", "1"));
  writer->write(write_of(dir / "B.kvproject", "2"));
  // G is held at the gate with A and B behind it, so the time limit must run out and the flush
  // must report false.
  EXPECT_FALSE(writer->flush(std::chrono::milliseconds(20)));
  disk.open();
  EXPECT_TRUE(writer->flush());
  EXPECT_EQ(disk.written(), (std::vector<std::string>{"G.kvproject:busy", "A.kvproject:1", "B.kvproject:2"}));
}

TEST_F(WriterTest, FlushWithNothingQueuedAndFlushThatGivesUp) {
  Disk disk;
  Outcomes outcomes;
  auto writer = Writer::spawn(outcomes.fn(), disk.fn());
  ASSERT_TRUE(writer);
  EXPECT_TRUE(writer->flush());  // answered at once; nothing to wait for
  EXPECT_TRUE(disk.written().empty());

  disk.close();
  writer->write(write_of(dir / "G.kvproject", "hangs", "g"));
  disk.wait_entered(1);
  EXPECT_FALSE(writer->flush(std::chrono::milliseconds(20)));
  EXPECT_TRUE(disk.written().empty());  // the write still hangs
  EXPECT_TRUE(outcomes.got().empty());

  disk.open();
  // Giving up cancelled nothing: the held write finishes once the gate opens. The outcome is
  // checked right after this flush, so the flush has to cover the callback as well as the write.
  EXPECT_TRUE(writer->flush());
  EXPECT_EQ(disk.written(), (std::vector<std::string>{"G.kvproject:hangs"}));
  EXPECT_EQ(outcomes.got(), (std::vector<std::pair<std::string, std::string>>{{"g", ""}}));
}

TEST_F(WriterTest, DroppedWriterWritesWhatIsQueuedBeforeTheDropReturns) {
  Disk disk;
  Outcomes outcomes;
  // The thread owns the callback: its end releases this.
  auto ended = std::make_shared<std::promise<void>>();
  // Taken before the promise is moved into OnEnd, after which `ended` is null.
  std::future<void> thread_ended = ended->get_future();
  struct OnEnd {
    std::shared_ptr<std::promise<void>> p;
    // Runs when the last copy of the callback that shares this object is gone, which makes the
    // future ready.
    ~OnEnd() { p->set_value(); }
  };
  auto on_end = std::make_shared<OnEnd>(std::move(ended));
  Saved saved = [on_end, record = outcomes.fn()](Ticket t, std::optional<std::string> e) { record(t, e); };
  // Leaves the callback as the sole holder. A reference kept here would hold the promise back
  // until the test itself ended.
  on_end.reset();
  // Moved rather than copied, since a copy left in this frame would also keep OnEnd alive.
  auto writer = Writer::spawn(std::move(saved), disk.fn());
  ASSERT_TRUE(writer);
  disk.close();
  writer->write(write_of(dir / "G.kvproject", "busy"));
  disk.wait_entered(1);
  writer->write(write_of(dir / "X.kvproject", "x", "x"));
  writer->write(write_of(dir / "Y.kvproject", "y", "y"));
  // The drop waits for the stuck write and the two queued behind it.
  auto dropped =
      std::async(std::launch::async, [&] { std::expected<Writer, std::string> gone = std::move(writer); });
  // The drop runs on another thread because it would block here with the gate closed. Whether it
  // begins before or after this line, all three writes must be made.
  disk.open();
  dropped.get();
  // A zero wait only looks: the thread must already have released the callback when the drop
  // returns, not some time later.
  EXPECT_EQ(thread_ended.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(disk.written(), (std::vector<std::string>{"G.kvproject:busy", "X.kvproject:x", "Y.kvproject:y"}));
  EXPECT_EQ(outcomes.got(), (std::vector<std::pair<std::string, std::string>>{{"x", ""}, {"y", ""}}));
}

TEST_F(WriterTest, ThrowingCompletionCallbackIsLoggedAndTheWriterGoesOn) {
  Outcomes outcomes;
  Saved record = outcomes.fn();
  auto writer = Writer::spawn([record](Ticket t, std::optional<std::string> error) {
    // Thrown on the writer's thread, where an exception that escaped would terminate the whole
    // process.
    if (t.name == "boom") throw std::runtime_error("the engine is gone");
    record(std::move(t), std::move(error));
  });
  ASSERT_TRUE(writer);
  writer->write(write_of(dir / "Boom.kvproject", "b", "boom"));
  writer->write(write_of(dir / "After.kvproject", "a", "after"));
  ASSERT_TRUE(writer->flush());
  // Queued after a completed flush, to show the thread still takes new work and not just what was
  // waiting during the throw.
  writer->write(write_of(dir / "Later.kvproject", "l", "later"));
  ASSERT_TRUE(writer->flush());

  EXPECT_EQ(outcomes.got(), (std::vector<std::pair<std::string, std::string>>{{"after", ""}, {"later", ""}}));
  EXPECT_EQ(
      events(),
      (std::vector<LogEvent>{test_support::logged<Names>(
          spdlog::level::err, "save outcome not handed over error=std::runtime_error: the engine is gone")}));
  // Boom.kvproject exists too: the callback reports a write already made, so its throw undoes
  // nothing.
  for (const char* name : {"Boom.kvproject", "After.kvproject", "Later.kvproject"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST_F(WriterTest, FailedWritesAreLoggedAndReportedWithTheirTicket) {
  Outcomes outcomes;
  auto writer = Writer::spawn(outcomes.fn());
  ASSERT_TRUE(writer);
  const fs::path missing = dir / "missing" / "Show.kvproject";
  const fs::path autosave = dir / "missing" / "autosave.kvproject";
  // Built from the error code, so the expected text follows the platform's own wording.
  const std::string no_such = std::make_error_code(std::errc::no_such_file_or_directory).message();
  fs::create_directories(projects);
  write_file(projects / "Gig.kvproject", encode_or_empty(marked("old")));
  Session bad_text = marked("new");
  // The byte 0xff can't occur in UTF-8, so this session fails to encode. The space after it also
  // ends the hex escape.
  bad_text.name = "not \xff UTF-8";

  writer->write(write_of(missing, "s", "Show"));
  writer->write(write_of(autosave, "a"));
  writer->write(Write{projects / "Gig.kvproject", bad_text, Ticket{"Gig", 1, 1}});
  writer->flush();

  const std::string show_error = missing.native() + ": " + no_such;
  const std::string gig_error =
      (projects / "Gig.kvproject").native() + ": text contains invalid UTF-8 characters";
  EXPECT_EQ(outcomes.got(),
            (std::vector<std::pair<std::string, std::string>>{{"Show", show_error}, {"Gig", gig_error}}));
  // The autosave has no ticket, so this log entry is the sole trace of its failure; the outcomes
  // above list just Show and Gig.
  EXPECT_EQ(events(), (std::vector<LogEvent>{warn("not written: " + show_error),
                                             warn("not written: " + autosave.native() + ": " + no_such),
                                             warn("not written: " + gig_error)}));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // The failed save left the old content in place, and the count of one below shows no temporary
  // file stayed beside it.
  EXPECT_EQ(Session::try_read(projects / "Gig.kvproject").value().position, "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(projects), fs::directory_iterator()), 1);

  // Tried again and failing the same way, it is not logged again.
  for (int i = 0; i < 3; ++i) {
    writer->write(write_of(autosave, "a"));
    // Flushed in each round so that three attempts are really made; queued together, newer writes
    // could replace older ones.
    writer->flush();
  }
  EXPECT_TRUE(events().empty());

  // The next autosave is tried again like any other.
  fs::create_directories(dir / "missing");
  writer->write(write_of(autosave, "again"));
  writer->flush();
  EXPECT_EQ(Session::try_read(autosave).value().position, "again");
  EXPECT_TRUE(events().empty());

  // After a success, the same failure is news again.
  fs::remove_all(dir / "missing");
  // Same path and same error as the silenced attempts, but the success in between makes it count
  // as new, so exactly one warning is expected.
  writer->write(write_of(autosave, "a"));
  writer->flush();
  EXPECT_EQ(events(), (std::vector<LogEvent>{warn("not written: " + autosave.native() + ": " + no_such)}));
}

}  // namespace
