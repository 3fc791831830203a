#include "callserver/prompt_player.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <mutex>
#include <thread>

#include "callserver/audio_gateway.h"
#include "capi/alaw.h"
#include "capi/wave.h"
#include "callserver_environment.h"

namespace {

using namespace callserver;
using Clock = std::chrono::steady_clock;

// A gateway that keeps what it is given, with the time it came.
class TRecordingGateway : public TPhoneGateway {
public:
  TRecordingGateway() : TPhoneGateway(-1) {}
  std::vector<std::pair<Clock::time_point, std::vector<std::uint8_t>>> Writes() {
    std::lock_guard lock(m_);
    return writes_;
  }
  void Take() {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(PendingBytes(false)));
    const int n = ReadBytes(b.data(), static_cast<int>(b.size()));
    b.resize(static_cast<std::size_t>(n));
    std::lock_guard lock(m_);
    writes_.emplace_back(Clock::now(), b);
  }

private:
  std::mutex m_;
  std::vector<std::pair<Clock::time_point, std::vector<std::uint8_t>>> writes_;
};

std::string WriteWave(const std::string& name, int samples) {
  const std::string path = cstest::Root() + "/" + name + ".Wav";
  TWave w;
  w.SetFormat(1, 8000, true);
  EXPECT_EQ(w.OpenForWrite(path), wrOk);
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) pcm[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i % 100) * 300 - 15000);
  int bytes = 0;
  EXPECT_EQ(w.WriteSamples(pcm.data(), samples, bytes), wrOk);
  w.Close();
  return path;
}

TEST(PromptFiles, FiveThousandSamplesGiveThreeChunks) {
  const std::string path = WriteWave("p5000", 5000);
  const auto chunks = ReadPromptChunks(path);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 2048u);
  EXPECT_EQ(chunks[1].size(), 2048u);
  EXPECT_EQ(chunks[2].size(), 904u);
  // Byte i is the line's A-law code of sample i.
  EXPECT_EQ(chunks[0][1], LinearToIsdnALaw(static_cast<std::int16_t>(1 * 300 - 15000)));
  EXPECT_EQ(chunks[2][0], LinearToIsdnALaw(static_cast<std::int16_t>((4096 % 100) * 300 - 15000)));
  EXPECT_TRUE(ReadPromptChunks(cstest::Root() + "/missing.Wav").empty());
}

TEST(PromptFiles, FileShorterThanItsHeaderPlaysWhatItHolds) {
  const std::string path = WriteWave("cut", 5000);
  // Cut the data to 3000 samples; the header still says 5000.
  std::filesystem::resize_file(path, 44 + 3000 * 2);
  const auto chunks = ReadPromptChunks(path);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 2048u);
  EXPECT_EQ(chunks[1].size(), 952u);
}

TEST(PromptFiles, FullPathIsUsedWhenNoPromptOfThatNameExists) {
  const std::string path = WriteWave("fullpath", 10);
  EXPECT_EQ(PromptFileName(path), path);
}

TEST(SpeakUnits, Table) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SpeakUnits("Schach"), (V{"SCH", "A", "CH"}));
  EXPECT_EQ(SpeakUnits("Sc"), (V{"S", "C"}));
  EXPECT_EQ(SpeakUnits("St"), (V{"ST"}));
  EXPECT_EQ(SpeakUnits("0171"), (V{"0", "1", "7", "1"}));
  EXPECT_EQ(SpeakUnits("Christ"), (V{"CH", "R", "I", "ST"}));
  EXPECT_EQ(SpeakUnits(""), V{});
}

TEST(PlayStack, AbortedAndGeneration) {
  TPlayStack stack;
  EXPECT_TRUE(stack.IsAborted());  // nothing plays, nothing queued
  auto chunk = std::make_unique<TWaveInfo>();
  chunk->Data.assign(10, 1);
  stack.Push(std::move(chunk));
  EXPECT_FALSE(stack.IsAborted());
  ASSERT_NE(stack.CurrentChunk(), nullptr);
  EXPECT_FALSE(stack.IsAborted());
  const auto g = stack.Generation();
  stack.AbortAll();
  EXPECT_EQ(stack.Generation(), g + 1);
  EXPECT_TRUE(stack.IsAborted());
  EXPECT_TRUE(stack.CurrentChunk()->Aborted);
  stack.ReleaseCurrent();
  EXPECT_FALSE(stack.HasChunks());
}

class PlayerTest : public ::testing::Test {
protected:
  void TearDown() override { TPlayWaveThread::SetPlaybackRate(8000); }
  void Queue(int size, int delay, std::uint8_t fill) {
    auto c = std::make_unique<TWaveInfo>();
    c->DelayMs = delay;
    c->Gateway = &gateway_;
    c->Data.assign(static_cast<std::size_t>(size), fill);
    stack_.Push(std::move(c));
  }
  // Collects what the player hands over until `bytes` arrived or 3 s passed.
  void Collect(std::size_t bytes) {
    const auto end = Clock::now() + std::chrono::seconds(3);
    std::size_t total = 0;
    while (total < bytes && Clock::now() < end) {
      if (gateway_.PendingBytes(false) > 0) {
        gateway_.Take();
        total = 0;
        for (const auto& w : gateway_.Writes()) total += w.second.size();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  TRecordingGateway gateway_;
  TPlayStack stack_;
};

TEST_F(PlayerTest, ChunksArePacedAndTheDelayIsAPause) {
  TPlayWaveThread::SetPlaybackRate(16000);  // a 2048-byte chunk plays 128 ms
  TPlayWaveThread player(stack_);
  const auto start = Clock::now();
  Queue(2048, 200, 1);
  Queue(2048, 0, 2);
  Queue(904, 0, 3);
  player.Wake();
  Collect(5000);
  const auto w = gateway_.Writes();
  ASSERT_EQ(w.size(), 3u);
  auto ms = [&](std::size_t i) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(w[i].first - start).count();
  };
  EXPECT_GE(ms(0), 190);
  EXPECT_LT(ms(0), 320);
  // Each chunk waits for the one before to play (128 ms). Checked against
  // the start: a write seen late on a busy machine must not shorten the
  // gap to the next one and fail the pacing.
  EXPECT_GE(ms(1), 190 + 110);
  EXPECT_GE(ms(2), 190 + 2 * 110);
  EXPECT_EQ(w[1].second.front(), 2);
  EXPECT_EQ(w[2].second.size(), 904u);
}

TEST_F(PlayerTest, AbortAllCutsTheRestShort) {
  TPlayWaveThread::SetPlaybackRate(8000);
  TPlayWaveThread player(stack_);
  for (int i = 0; i < 5; ++i) Queue(2048, 0, static_cast<std::uint8_t>(i));
  player.Wake();
  Collect(2048);
  // As a key stops the prompts: nothing of them reaches the gateway after.
  player.Idle();
  stack_.AbortAll();
  gateway_.ClearBuffer();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(gateway_.PendingBytes(false), 0);
  EXPECT_FALSE(stack_.HasChunks());
}

// A gateway whose line takes every chunk whole, on the player's thread, and
// holds the second one for a while: a cut coming during that hand-over must
// wait for it, so that no byte of the prompt is sent after the cut returned.
class THoldingGateway : public TPhoneGateway {
public:
  THoldingGateway() : TPhoneGateway(-3) {
    blockSize_ = 4096;
    StartSender();
  }
  ~THoldingGateway() override { StopSender(); }
  void SendBlock(const std::vector<std::uint8_t>& bytes) override {
    std::unique_lock lock(m);
    if (++sends == 2) {
      cv.notify_all();
      // Held until the cut has returned, or 300 ms.
      cv.wait_for(lock, std::chrono::milliseconds(300), [this] { return cutReturned; });
    }
    sent.push_back({bytes.size(), cutReturned});
  }
  std::mutex m;
  std::condition_variable cv;
  int sends = 0;
  bool cutReturned = false;
  std::vector<std::pair<std::size_t, bool>> sent;  // size, after the cut
};

TEST(PlayerCut, NoByteOfACutPromptIsSentAfterAbortAllReturned) {
  TPlayWaveThread::SetPlaybackRate(80000);  // 800 bytes play 10 ms
  THoldingGateway gateway;
  TPlayStack stack;
  for (int i = 0; i < 4; ++i) {
    auto c = std::make_unique<TWaveInfo>();
    c->Gateway = &gateway;
    c->Data.assign(800, static_cast<std::uint8_t>(i));
    stack.Push(std::move(c));
  }
  TPlayWaveThread player(stack);
  player.Wake();
  {
    std::unique_lock lock(gateway.m);
    ASSERT_TRUE(gateway.cv.wait_for(lock, std::chrono::seconds(5), [&] { return gateway.sends >= 2; }));
  }
  // The key comes while the second chunk is being handed over.
  std::thread key([&] {
    stack.AbortAll();
    std::lock_guard lock(gateway.m);
    gateway.cutReturned = true;
    gateway.cv.notify_all();
  });
  key.join();
  player.Stop();
  TPlayWaveThread::SetPlaybackRate(8000);
  std::lock_guard lock(gateway.m);
  // The held chunk, and perhaps one more handed over before the cut took
  // the queue; nothing after it.
  ASSERT_GE(gateway.sent.size(), 2u);
  for (const auto& [size, afterCut] : gateway.sent) EXPECT_FALSE(afterCut) << size;
}

// ---- gateways ----------------------------------------------------------------

class TSendingGateway : public TPhoneGateway {
public:
  explicit TSendingGateway(int block) : TPhoneGateway(-2) {
    blockSize_ = block;
    StartSender();
  }
  ~TSendingGateway() override { StopSender(); }
  bool CanSend() const override { return allow.load(); }
  void SendBlock(const std::vector<std::uint8_t>& bytes) override {
    std::lock_guard lock(m);
    blocks.push_back(bytes);
  }
  std::atomic<bool> allow{true};
  std::mutex m;
  std::vector<std::vector<std::uint8_t>> blocks;
};

TEST(PhoneGateway, QueueReadAndReset) {
  TSendingGateway g(256);
  g.allow = false;  // the sender keeps off
  std::vector<std::uint8_t> data(600);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  g.WriteBytes(data.data(), 600);
  g.WriteBytes(data.data(), 0);
  EXPECT_EQ(g.PendingBytes(false), 600);
  EXPECT_EQ(g.PendingBytes(true), 256);
  std::uint8_t buf[1000];
  EXPECT_EQ(g.ReadBytes(buf, 100), 100);
  EXPECT_EQ(buf[99], 99);
  EXPECT_EQ(g.ReadBytes(buf, 1000), 500);
  EXPECT_EQ(buf[0], 100);
  EXPECT_EQ(g.PendingBytes(false), 0);
  g.WriteBytes(data.data(), 10);
  g.ClearBuffer();
  EXPECT_EQ(g.PendingBytes(false), 0);
}

TEST(PhoneGateway, SenderDrainsInBlocksInOrder) {
  TSendingGateway g(256);
  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  g.WriteBytes(data.data(), 1000);
  ASSERT_TRUE(cstest::WaitFor([&] { return g.PendingBytes(false) == 0; }, 2000));
  std::lock_guard lock(g.m);
  ASSERT_EQ(g.blocks.size(), 4u);
  EXPECT_EQ(g.blocks[0].size(), 256u);
  EXPECT_EQ(g.blocks[3].size(), 232u);
  std::vector<std::uint8_t> joined;
  for (const auto& b : g.blocks) joined.insert(joined.end(), b.begin(), b.end());
  EXPECT_EQ(joined, data);
}

TEST(CapiGateway, UnboundGatewayOnlyQueues) {
  TCapiGateway g(-1, nullptr);
  g.Bind(-1);
  EXPECT_FALSE(g.Active());
  EXPECT_FALSE(g.CanSend());
  EXPECT_FALSE(g.IsConnected());
  EXPECT_FALSE(g.Dial("123"));
  std::uint8_t b[10] = {};
  g.WriteBytes(b, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g.PendingBytes(false), 10);
  g.Bind(5);  // binding clears the queue
  EXPECT_TRUE(g.Active());
  EXPECT_EQ(g.PendingBytes(false), 0);
}

}  // namespace

namespace {
TEST(Bridge, ForwardLengthCutsToTwoThirdsAbove512Pending) {
  EXPECT_EQ(callserver::ForwardLength(256, 600), 170);
  EXPECT_EQ(callserver::ForwardLength(256, 512), 256);
  EXPECT_EQ(callserver::ForwardLength(160, 0), 160);
  EXPECT_EQ(callserver::ForwardLength(3, 513), 2);
}
}  // namespace
