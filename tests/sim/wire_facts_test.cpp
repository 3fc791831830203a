// How libcapi20's remote-CAPI module talks to a server: a small recording
// server stands in for the exchange and a separate process drives the real
// library against it.  The exchange is built on exactly these facts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable; RunProbe hands it on so that the probe
// inherits the environment.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// Accepts connections on one thread and serves each on a thread of its own, storing every request
// before answering it. mutex_ guards frames_ and connections_, which the test reads through
// copies. workers_ needs no lock: the acceptor alone adds to it, and the destructor walks it after
// joining the acceptor.
class RecordingServer {
public:
  RecordingServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one and getsockname reports which. Servers can
    // thus run side by side.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~RecordingServer() {
    stop_ = true;
    // Wakes the acceptor out of its blocking accept, which then fails and ends the loop. The
    // workers end when their peer closes the connection, so the client has to be gone by now.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    acceptor_.join();
    for (auto& t : workers_) t.join();
  }
  uint16_t Port() const { return port_; }
  // Frames (without the length prefix) per connection, in order.
  std::map<int, std::vector<Bytes>> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  int Connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }

private:
  void Accept() {
    for (;;) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      int index;
      {
        std::lock_guard lock(mutex_);
        // Numbered here and not in the worker, so the index follows the order of acceptance
        // whichever thread runs first.
        index = connections_++;
      }
      workers_.emplace_back([this, c, index] { Serve(c, index); });
    }
  }
  static bool ReadAll(int fd, uint8_t* p, std::size_t n) {
    while (n) {
      // TCP may deliver a frame in pieces, so this reads on until n bytes are there; 0 means that
      // the peer has closed.
      const ssize_t r = recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  static void SendFrame(int fd, Bytes body) {
    // The prefix is big-endian and counts its own two bytes: a body of 14 bytes is sent with 00
    // 10.
    Bytes f{static_cast<uint8_t>((body.size() + 2) >> 8), static_cast<uint8_t>(body.size() + 2)};
    f.insert(f.end(), body.begin(), body.end());
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    send(fd, f.data(), f.size(), MSG_NOSIGNAL);
  }
  void Serve(int fd, int index) {
    for (;;) {
      uint8_t len[2];
      if (!ReadAll(fd, len, 2)) break;
      Bytes body((len[0] << 8 | len[1]) - 2);
      if (!ReadAll(fd, body.data(), body.size())) break;
      {
        std::lock_guard lock(mutex_);
        frames_[index].push_back(body);
      }
      const unsigned command = body[4] << 8 | body[5];
      // The first 8 bytes go back as they came, so the answer carries the request's message
      // number. Adding 0x100 to the command makes the confirmation: F2FF becomes F3FF.
      Bytes answer(body.begin(), body.begin() + 8);
      answer[4] = static_cast<uint8_t>((command + 0x100) >> 8);
      auto word = [&](unsigned v) {
        answer.push_back(static_cast<uint8_t>(v));
        answer.push_back(static_cast<uint8_t>(v >> 8));
      };
      if (command == 0xF2FF) {
        word(0);
      } else if (command == 0xE0FF) {
        word(0);
        // The different first bytes show which controller was asked for. The 2 at byte 2 must
        // reach the probe for controller 1 but not for controller 0.
        Bytes profile(64, 0);
        profile[0] = body[8] == 0 ? 3 : 7;  // controller 0: the count
        profile[2] = 2;
        answer.insert(answer.end(), profile.begin(), profile.end());
      } else if (command == 0xFAFF) {
        answer.push_back(4);
        for (char ch : std::string("SIMX")) answer.push_back(static_cast<uint8_t>(ch));
        // Pads the text field to 64 bytes after its length byte.
        answer.resize(8 + 1 + 64, 0);
      } else if (command == 0xFEFF) {
        // Seven digits and the closing zero byte.
        answer.push_back(8);
        for (char ch : std::string("1234567")) answer.push_back(static_cast<uint8_t>(ch));
        answer.push_back(0);
      } else if (command == 0xFCFF) {
        // Four 32-bit numbers, each written as a low word and a zero high word.
        answer.push_back(16);
        for (unsigned v : {2u, 0u, 5u, 6u}) {
          word(v);
          word(0);
        }
      } else if (body[4] == 0x05 && body[5] == 0x80) {
        // LISTEN_CONF, then a DATA_B3_IND carrying its data after the message.
        Bytes conf(body.begin(), body.begin() + 12);
        conf[0] = 14;
        conf[5] = 0x81;
        conf.push_back(0);
        conf.push_back(0);
        SendFrame(fd, conf);
        // Both pointer fields stay zero, because an address means nothing across the connection.
        // The length 5 at byte 16 tells how much data follows the 30 bytes.
        Bytes ind(30, 0);
        ind[0] = 30;
        ind[2] = 0x55;  // not the application's number: the library puts its own
        ind[4] = 0x86;
        ind[5] = 0x82;
        ind[8] = 1; ind[9] = 1; ind[10] = 1;
        ind[16] = 5;
        ind[18] = 9;
        for (char ch : std::string("HELLO")) ind.push_back(static_cast<uint8_t>(ch));
        SendFrame(fd, ind);
        continue;
      } else {
        // Anything else, such as DATA_B3_REQ, is recorded but gets no answer.
        continue;
      }
      SendFrame(fd, answer);
    }
    close(fd);
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::map<int, std::vector<Bytes>> frames_;
  int connections_ = 0;
};

// Runs the probe program with the two home directories as arguments and returns what it printed. A
// process of its own gives the library a fresh start, as it reads HOME once.
std::string RunProbe(const std::string& home, const std::string& otherHome) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string exe = SIM_WIRE_PROBE;
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(home.c_str()),
                          const_cast<char*>(otherHome.c_str()), nullptr};
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
  // The parent must drop its copy of the write end, or the read loop would not see the end of the
  // output. Reading comes before waitpid because a child blocked on a full pipe would not exit.
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  posix_spawn_file_actions_destroy(&actions);
  return text;
}

std::map<std::string, std::string> Lines(const std::string& text) {
  std::map<std::string, std::string> m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The first word is the key and the rest the value: "get 0581 appl 1" is stored under "get". A
    // later line with the same key replaces the earlier one.
    const auto sp = line.find(' ');
    m[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
  }
  return m;
}

// Command and subcommand are read as one big-endian number, as in 0xF2FF, while the words inside a
// message are little-endian: 00 04 is 1024.
unsigned BE16(const Bytes& b, std::size_t at) { return b[at] << 8 | b[at + 1]; }
unsigned LE16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

TEST(SimWireFacts, LibCapi20SpeaksTheProtocolTheExchangeServes) {
  // The second server should see no registration; it shows whether a changed HOME has any effect.
  RecordingServer server, other;
  const auto dir = std::filesystem::temp_directory_path() / ("tv-wire-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  std::ofstream(dir / "a" / ".capi20rc") << "REMOTE rcapi 127.0.0.1 " << server.Port() << "\n";
  std::ofstream(dir / "b" / ".capi20rc") << "REMOTE rcapi 127.0.0.1 " << other.Port() << "\n";
  const auto result = Lines(RunProbe((dir / "a").string(), (dir / "b").string()));
  std::filesystem::remove_all(dir);

  EXPECT_EQ(result.at("installed"), "0");
  EXPECT_EQ(result.at("register"), "0");
  EXPECT_EQ(result.at("profile0"), "0 0300ee") << "controller 0: only the 16-bit count is copied";
  EXPECT_EQ(result.at("profile1"), "0 07000200 ee") << "the 64 bytes after the info word";
  EXPECT_EQ(result.at("manufacturer"), "SIMX") << "a length byte precedes the text";
  EXPECT_EQ(result.at("serial"), "1234567");
  EXPECT_EQ(result.at("version"), "02000506");
  EXPECT_EQ(result.at("put_listen"), "0");
  // The number is whatever the library assigned, so later lines are compared with it and not with
  // a constant.
  const std::string appl = result.at("appl");
  EXPECT_EQ(result.at("get"), "0581 appl " + appl);
  EXPECT_EQ(result.at("data_ind"), "appl " + appl + " len 5 bytes HELLO") << "the library patches in its own pointer and number";
  EXPECT_EQ(result.at("register2"), "0");

  // One connection for capi20_isinstalled and the profile queries, one per
  // application (two registrations here).
  const auto frames = server.Frames();
  // An assertion that ends the test, as the at() calls below rely on connections 0, 1 and 2 being
  // there.
  ASSERT_EQ(server.Connections(), 3);
  ASSERT_GE(frames.at(0).size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    static const unsigned kCommands[] = {0xE0FF, 0xE0FF, 0xFAFF, 0xFEFF, 0xFCFF};
    EXPECT_EQ(BE16(frames.at(0)[i], 4), kCommands[i]) << i;
    // 8 bytes of header and a 4-byte controller field, sent even with the queries that are not
    // about a controller.
    EXPECT_EQ(frames.at(0)[i].size(), 12u);
  }
  EXPECT_EQ(frames.at(0)[1][8], 1) << "controller at bytes 8-11";
  const std::vector<Bytes>& app = frames.at(1);
  ASSERT_EQ(app.size(), 3u) << "register, LISTEN_REQ once, DATA_B3_REQ once";
  const Bytes& reg = app[0];
  ASSERT_EQ(reg.size(), 21u);
  EXPECT_EQ(BE16(reg, 4), 0xF2FFu);
  EXPECT_EQ(LE16(reg, 14), 3u) << "logical connections";
  EXPECT_EQ(LE16(reg, 16), 5u) << "data blocks";
  EXPECT_EQ(LE16(reg, 18), 1024u) << "block size";
  EXPECT_EQ(reg[20], 2) << "CAPI version";
  EXPECT_EQ(app[1][4], 0x05);
  EXPECT_EQ(app[1][5], 0x80);
  EXPECT_EQ(LE16(app[1], 0), app[1].size()) << "a plain CAPI message";
  const Bytes& data = app[2];
  ASSERT_EQ(data.size(), 30u + 5u) << "the 30-byte DATA_B3_REQ, then its data";
  // The message's own length leaves out the data, so only the frame's prefix covers all 35 bytes.
  EXPECT_EQ(LE16(data, 0), 30u);
  EXPECT_EQ(std::string(data.begin() + 30, data.end()), "ABCDE");
  EXPECT_EQ(frames.at(2).size(), 1u) << "the second registration's own connection, still to the first "
                                         "server: HOME is read on the first use only";
  // Other requests may reach the second server; only a registration there would be wrong.
  for (const auto& [index, list] : other.Frames())
    for (const Bytes& f : list) EXPECT_NE(BE16(f, 4), 0xF2FFu) << "no registration reaches the second server";
}

}  // namespace
