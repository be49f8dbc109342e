/*
 * Exercises the single-instance lock, the hand-over of a second start's message to the running
 * primary, and the encoding of that message. The fixture points XDG_RUNTIME_DIR at a fresh folder,
 * so lock and socket files of one test never meet those of another. Primary and second start both
 * live in this one process. Where a message is exchanged, one thread sends and waits while another
 * plays the primary by hand: it accepts, reads to the end of the message, then answers with one
 * byte or closes without it.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/single_instance.hpp"
#include "test-support/temp_dir.hpp"

namespace lumenkiln::shell {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  // The old value is copied before setenv, which may invalidate the pointer that getenv returned.
  // The process id keeps the identifier apart from that of a parallel run, which matters for the
  // fallback folder directly under /tmp.
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) saved_ = old;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    identifier_ = "test.lumenkiln.si-" + std::to_string(getpid());
  }
  void TearDown() override {
    // An empty optional means the variable was not set before, so it is removed again rather than
    // left as an empty string.
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // Must stay above dir_, which is initialised from it; members are built in the order of
  // declaration.
  test_support::TempDir temp_;
  const fs::path dir_ = temp_.path();
  std::optional<std::string> saved_;
  std::string identifier_;
};

// Collects bytes until the peer ends its side of the stream or an error occurs; after an error the
// part read so far is returned. The tests answer only after this returns, so the exchange works
// only when the sender stops sending before it waits for the answer.
std::string read_all(int fd) {
  std::string out;
  char buf[256];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Retries each failed accept 200 times, 10 ms apart, so a non-blocking listener gets about 2
// seconds for a connection to arrive. Returns -1 after that; the caller owns and closes a returned
// descriptor.
int accept_blocking(int listen_fd) {
  for (int i = 0; i < 200; ++i) {
    int fd = accept(listen_fd, nullptr, nullptr);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST_F(SingleInstanceTest, NamesComeFromTheIdentifierInTheRuntimeFolder) {
  auto paths = single_instance_paths(identifier_);
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(paths->folder, dir_.string());
  EXPECT_EQ(paths->lock, (dir_ / (identifier_ + ".lock")).string());
  EXPECT_EQ(paths->socket, (dir_ / (identifier_ + ".sock")).string());
}

TEST_F(SingleInstanceTest, FallbackFolderIsPrivateOrRefused) {
  unsetenv("XDG_RUNTIME_DIR");
  // For the identifier "test.lumenkiln.si-42" and user id 1000 this is
  // "/tmp/test.lumenkiln.si-42-1000". It lies outside temp_, so the test has to remove it itself.
  const fs::path fallback = "/tmp/" + identifier_ + "-" + std::to_string(getuid());
  fs::remove_all(fallback);

  auto paths = single_instance_paths(identifier_);
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(paths->folder, fallback.string());
  struct stat st {};
  // lstat looks at the entry itself, so a link to some private folder would not pass for one.
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Someone made it readable for others: refused, not used.
  chmod(fallback.c_str(), 0755);
  EXPECT_FALSE(single_instance_paths(identifier_));
  // The folder has to go before a link can be created under the same name.
  fs::remove_all(fallback);

  // A link planted in its place: refused.
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", fallback);
  EXPECT_FALSE(single_instance_paths(identifier_));
  // Removes the link only; the folder it points to goes with temp_.
  fs::remove(fallback);
}

TEST_F(SingleInstanceTest, FirstTakesTheLockOthersAreSecondary) {
  auto paths = single_instance_paths(identifier_);
  ASSERT_TRUE(paths);
  {
    auto first = InstanceLock::acquire(*paths);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->primary());
    // Taken by the same process while first is alive, so the lock has to conflict between two
    // acquisitions of one process. A POSIX record lock, which belongs to the process, would let
    // the second one through.
    auto second = InstanceLock::acquire(*paths);
    // Being secondary is a successful result, not an error.
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->primary());
  }
  // The first is gone: the next start is the primary again, over a stale
  // socket file.
  ASSERT_EQ(std::system(("touch " + paths->socket).c_str()), 0);
  auto next = InstanceLock::acquire(*paths);
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->primary());
}

TEST_F(SingleInstanceTest, SecondStartDeliversItsMessage) {
  auto paths = single_instance_paths(identifier_);
  ASSERT_TRUE(paths);
  auto primary = InstanceLock::acquire(*paths);
  ASSERT_TRUE(primary && primary->primary());

  // The quote and the backslash need escaping, and 0xff 0xfe is not valid UTF-8, so the encoding
  // has to bring back arbitrary argument bytes unchanged.
  const Activation sent{{"lumenkiln-desktop", "--flag", "quote\"and\\slash", "\xff\xfe bytes"}, "/some/where"};
  std::thread second([&] { EXPECT_TRUE(send_to_primary(paths->socket, encode_activation(sent), std::chrono::seconds(2))); });
  int conn = accept_blocking(primary->listen_fd());
  ASSERT_GE(conn, 0);
  const std::string message = read_all(conn);
  const char ack = activation_ack;
  // MSG_NOSIGNAL turns a peer that has gone into a failed send; SIGPIPE would end the whole test
  // program.
  EXPECT_EQ(send(conn, &ack, 1, MSG_NOSIGNAL), 1);
  close(conn);
  second.join();

  auto received = decode_activation(message);
  ASSERT_TRUE(received) << message;
  EXPECT_EQ(received->args, sent.args);
  EXPECT_EQ(received->cwd, sent.cwd);
}

TEST_F(SingleInstanceTest, SendingWithoutAListenerGivesUpAfterItsPatience) {
  auto paths = single_instance_paths(identifier_);
  ASSERT_TRUE(paths);
  const auto start = std::chrono::steady_clock::now();
  // No lock was taken, so nothing listens. The sender has to keep trying for the full 200 ms
  // instead of giving up at the first failed connection.
  EXPECT_FALSE(send_to_primary(paths->socket, "{}", std::chrono::milliseconds(200)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// A listener that takes the connection but closes it unanswered (it is
// ending) has not taken the start.
TEST_F(SingleInstanceTest, AMessageWithoutAnAnswerIsNotDelivered) {
  auto paths = single_instance_paths(identifier_);
  ASSERT_TRUE(paths);
  auto primary = InstanceLock::acquire(*paths);
  ASSERT_TRUE(primary && primary->primary());
  std::thread ending([&] {
    int conn = accept_blocking(primary->listen_fd());
    if (conn >= 0) {
      // The message is taken in full first, so the missing answer is what makes the sender report
      // failure.
      read_all(conn);
      close(conn);
    }
  });
  EXPECT_FALSE(send_to_primary(paths->socket, "{}", std::chrono::milliseconds(300)));
  ending.join();
}

TEST_F(SingleInstanceTest, ClaimIsThePrimaryOrHandsOver) {
  auto paths = single_instance_paths(identifier_);
  ASSERT_TRUE(paths);
  const std::string message = encode_activation({{"second"}, "/"});
  {
    // Nobody runs: this start is the primary.
    auto first = claim_or_hand_over(*paths, message, std::chrono::seconds(2));
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->primary);
    EXPECT_FALSE(first->handed_over);

    // A live primary answers: the second start hands over.
    std::thread answering([&] {
      int conn = accept_blocking(first->primary->listen_fd());
      if (conn < 0) return;
      read_all(conn);
      const char ack = activation_ack;
      send(conn, &ack, 1, MSG_NOSIGNAL);
      close(conn);
    });
    auto second = claim_or_hand_over(*paths, message, std::chrono::seconds(2));
    answering.join();
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->primary);
    EXPECT_TRUE(second->handed_over);
  }

  // A primary that holds the lock but no longer listens, and lets the lock
  // go a little later: the start waits and becomes the primary.
  auto ending = InstanceLock::acquire(*paths);
  ASSERT_TRUE(ending && ending->primary());
  // Held in an optional so that the thread can release the lock at a chosen moment by destroying
  // it.
  std::optional<InstanceLock> holder(std::move(ending.value()));
  // Without the socket file a new start cannot connect, while the lock is still held.
  ASSERT_EQ(std::system(("rm -f " + paths->socket).c_str()), 0);
  std::thread letting_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.reset();
  });
  // The lock is released after about 300 ms, well within the 5 seconds, so the claim has to try
  // the lock again and not only the socket.
  auto third = claim_or_hand_over(*paths, message, std::chrono::seconds(5));
  letting_go.join();
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(third->primary);
  EXPECT_FALSE(third->handed_over);
}

TEST(ActivationTest, RefusesMessagesOfAnotherShape) {
  // In order: no text, no object, args that is no list, an argument that is no string, and a
  // missing cwd.
  for (const char* bad : {"", "[]", R"({"args":"x","cwd":"/"})", R"({"args":[1],"cwd":"/"})", R"({"args":[]})"}) {
    EXPECT_FALSE(decode_activation(bad)) << bad;
  }
  // An empty argument list is still well formed, which shows that the refusals above are about
  // shape.
  EXPECT_TRUE(decode_activation(R"({"args":[],"cwd":"/"})"));
}

TEST(ActivationTest, CurrentActivationIsThisProcess) {
  auto self = current_activation();
  ASSERT_FALSE(self.args.empty());
  // Ties the test to the name of the binary it is built into; a renamed binary needs a change
  // here.
  EXPECT_NE(self.args[0].find("shell_rules_test"), std::string::npos);
  EXPECT_EQ(self.cwd, fs::current_path().string());
}

}  // namespace
}  // namespace lumenkiln::shell
