#include "platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/held_names.h"
#include "platform/same_file.h"

namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() : path_(fs::temp_directory_path() / ("output_file_test_" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // The names in the folder.
  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& entry : fs::directory_iterator(path_)) {
      all.insert(entry.path().filename().string());
    }
    return all;
  }

 private:
  fs::path path_;
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void write(const platform::OutputFile& out, const std::string& text) {
  ASSERT_EQ(::write(out.descriptor(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(OutputFile, TakesItsNameOnlyOnceCommitted) {
  Folder dir;
  const std::string fresh = dir.file("new.sdif");
  const std::string old = dir.file("old.sdif");
  put(old, "old data");
  chmod(old.c_str(), 0640);
  {
    platform::OutputFile a(fresh);
    platform::OutputFile b(old);
    write(a, "first");
    write(b, "second");
    // Before the commit nothing shows under either name, and the old file is whole.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"old.sdif"}));
    EXPECT_EQ(contents(old), "old data");
    a.commit();
    b.commit();
  }
  EXPECT_EQ(dir.names(), (std::set<std::string>{"new.sdif", "old.sdif"}));
  EXPECT_EQ(contents(fresh), "first");
  EXPECT_EQ(contents(old), "second");
  struct stat status {};
  ASSERT_EQ(stat(old.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(OutputFile, LeavesNothingWithoutCommit) {
  Folder dir;
  const std::string old = dir.file("r.sdif");
  // A user file under the name the output once used for its temporary stays as it is.
  put(old, "kept");
  put(old + ".tmp", "mine");
  {
    platform::OutputFile out(old);
    write(out, "partial");
    platform::OutputFile fresh(dir.file("other.sdif"));
    write(fresh, "partial");
  }
  EXPECT_EQ(dir.names(), (std::set<std::string>{"r.sdif", "r.sdif.tmp"}));
  EXPECT_EQ(contents(old), "kept");
  EXPECT_EQ(contents(old + ".tmp"), "mine");
}

// The exit status of a forked child that runs `body`; -1 when it did not exit by itself.
int statusOf(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An end at once (a second signal) removes the named temporaries, an output's and one held
// beside it (a Sound Designer II resource fork), and leaves the file under the name as it was.
// During a commit it waits: the pair takes its names whole, then the process ends with the
// status of the end.
TEST(OutputFile, AnEndAtOnceLeavesNoTemporaryAndLetsACommitInProgressFinish) {
  Folder dir;
  const std::string target = dir.file("o.sd2");
  put(target, "old");
  const auto forkOf = [&dir](const std::string& path) {
    return dir.file("._" + fs::path(path).filename().string());
  };
  EXPECT_EQ(statusOf([&] {
              platform::OutputFile out(target, true);
              write(out, "partial");
              const platform::HeldName fork(forkOf(out.temporaryPath()));
              put(forkOf(out.temporaryPath()), "partial fork");
              platform::endAtOnce(130);
            }),
            130);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"o.sd2"}));
  EXPECT_EQ(contents(target), "old");

  EXPECT_EQ(statusOf([&] {
              platform::OutputFile out(target, true);
              write(out, "new");
              const std::string fork = forkOf(out.temporaryPath());
              const platform::HeldName held(fork);
              put(fork, "new fork");
              {
                const platform::HeldCommit together;
                platform::endAtOnce(143);  // returns: the commit ends the process
                out.commit();
                std::rename(fork.c_str(), forkOf(target).c_str());
              }
              _exit(1);
            }),
            143);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"o.sd2", "._o.sd2"}));
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(contents(forkOf(target)), "new fork");
}

TEST(OutputFile, WritesThroughDevicesPipesAndLinks) {
  Folder dir;
  // /dev/null stays the device it is.
  {
    platform::OutputFile out("/dev/null");
    write(out, "nothing");
    out.commit();
  }
  struct stat status {};
  ASSERT_EQ(stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  // A fifo is written through and stays a fifo.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = contents(fifo); });
  {
    platform::OutputFile out(fifo);
    write(out, "through the pipe");
    out.commit();
  }
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  // A link stays a link; what it leads to gets the data.
  const std::string target = dir.file("target.sdif");
  const std::string link = dir.file("link.sdif");
  put(target, "old");
  fs::create_symlink(target, link);
  {
    platform::OutputFile out(link);
    write(out, "new");
    out.commit();
  }
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(contents(target), "new");
}

TEST(OutputFile, RefusesWhatItCannotWrite) {
  Folder dir;
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
  fs::create_directory(dir.file("folder"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {dir.file("dangling"), "is a symbolic link that leads to no file"},
      {dir.file("folder"), "Is a directory"},
      {dir.file("missing/out.sdif"), "No such file or directory"},
      {"", "no output path"},
  };
  for (const Case& c : cases) {
    try {
      platform::OutputFile out(c.path);
      ADD_FAILURE() << c.path << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.reason) << c.path;
    }
  }
  EXPECT_EQ(dir.names(), (std::set<std::string>{"dangling", "folder"}));
}

TEST(SameFile, FollowsEveryNameOfAFile) {
  Folder dir;
  const std::string file = dir.file("x.wav");
  put(file, "sound");
  put(dir.file("y.wav"), "other");
  fs::create_directory(dir.file("sub"));
  fs::create_symlink(file, dir.file("link.wav"));
  fs::create_hard_link(file, dir.file("hard.wav"));
  struct Case {
    std::string other;
    bool same;
  };
  const Case cases[] = {
      {file, true},
      {dir.file("./x.wav"), true},
      {dir.file("sub/../x.wav"), true},
      {dir.file("link.wav"), true},
      {dir.file("hard.wav"), true},
      {dir.file("y.wav"), false},
      {dir.file("absent.wav"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::sameFile(file, c.other), c.same) << c.other;
    EXPECT_EQ(platform::inputAtOutput(c.other, {dir.file("absent.wav"), file}), c.same ? 1 : -1)
        << c.other;
  }
  EXPECT_FALSE(platform::sameFile(dir.file("absent.wav"), dir.file("absent.wav")));
}

}  // namespace
