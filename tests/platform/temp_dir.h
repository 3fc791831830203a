/*
 * Gives tests surroundings that don't outlast them. TempDirTest creates its folder in SetUp,
 * resolves the helpers' relative paths against it and deletes it in TearDown; ScopedEnv puts the
 * variable back in its destructor; RunInChild keeps a function's effects on process state out of
 * the test process.
 */
#pragma once
// A fresh folder per test, removed afterwards, and a scoped environment
// variable.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

class TempDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tvplat.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have taken rights away from the folder; without them remove_all could not empty
    // it.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  void WriteFile(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
    std::ofstream(Path(rel), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::size_t CountEntries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(dir_)) ++n;
    return n;
  }

  std::string dir_;
};

class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

private:
  std::string name_;
  // Empty when the variable was not set, which differs from set to "".
  std::optional<std::string> old_;
};

// Runs f in a child process; returns its exit code (f's result), or -1
// when the child died otherwise. Exceptions in the child count as 99.
inline int RunInChild(const std::function<int()>& f) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Stays 99 if f throws. _exit then skips the exit handlers and stream buffers copied from the
    // parent.
    int rc = 99;
    try {
      rc = f();
    } catch (...) {
    }
    ::_exit(rc);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // An exit code keeps only its low 8 bits, so an f returning -1 shows up as 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
