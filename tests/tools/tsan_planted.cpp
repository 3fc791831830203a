// Planted faults for the self-check of `./run tsan` (built in its sanitizer
// tree only). The self-check runs them through the same steps as the real
// tests and requires the run to end red for each: every race below must be
// reported and counted, and the planted failure must fail the run.
//
//   tsan_planted races    four races; the process itself ends with 0
//   tsan_planted failure  no race; the process ends with 1, as a failed test
//   tsan_planted cut-log  a race while a file-size limit keeps the report out
//                         of the log; the process ends with 0
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/thread_handover.h"
#include "tests/support/file_size_limit.h"

namespace {

constexpr std::size_t kBufferSize = 64;

// What each race is on, by a name that the report's location gives.
char plantedOurWriteBuffer[kBufferSize];
char plantedQtWriteBuffer[kBufferSize];
int plantedSharedByTwoPostedCalls;

// Waits until `flag` is set without an ordering the sanitizer can see: what
// the setter did before is not ordered before what the waiter does after.
void AwaitUnordered(const std::atomic<bool>& flag) {
  while (!flag.load(std::memory_order_relaxed)) std::this_thread::yield();
}

// Our thread writes a buffer while another has Qt copy it into a QByteArray:
// one side of the race is Qt's copy (a library's first frame).
qsizetype PlantedOurWriteAgainstQtCopy() {
  char* buffer = plantedOurWriteBuffer;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    for (std::size_t i = 0; i + 1 < kBufferSize; ++i) buffer[i] = static_cast<char>('a' + i % 26);
    written.store(true, std::memory_order_relaxed);
  });
  AwaitUnordered(written);
  const QByteArray copy(buffer, static_cast<qsizetype>(kBufferSize));
  writer.join();
  return copy.size();
}

// Qt writes our buffer on one thread while it copies the buffer on another:
// the first frame on both sides is Qt's, the buffer and both callers ours.
qsizetype PlantedQtWriteAgainstQtCopy() {
  char* buffer = plantedQtWriteBuffer;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    QByteArray text("written by Qt on another thread");
    QBuffer device(&text);
    device.open(QIODevice::ReadOnly);
    device.read(buffer, text.size());
    written.store(true, std::memory_order_relaxed);
  });
  AwaitUnordered(written);
  const QByteArray copy(buffer, static_cast<qsizetype>(kBufferSize));
  writer.join();
  return copy.size();
}

// Qt appends to our QByteArray on one thread while it copies the array on
// another: both sides are Qt's copies, on a block that Qt allocated for us.
[[gnu::noinline]] void PlantedAppendToSharedBytes(QByteArray& bytes) { bytes.append("appended by Qt", 14); }
[[gnu::noinline]] QByteArray PlantedCopyOfSharedBytes(const QByteArray& bytes) {
  return QByteArray(bytes.constData(), bytes.capacity());
}

qsizetype PlantedQtAppendAgainstQtCopy() {
  QByteArray bytes;
  bytes.reserve(kBufferSize);
  std::atomic<bool> appended{false};
  std::thread writer([&] {
    PlantedAppendToSharedBytes(bytes);
    appended.store(true, std::memory_order_relaxed);
  });
  AwaitUnordered(appended);
  const QByteArray copy = PlantedCopyOfSharedBytes(bytes);
  writer.join();
  return copy.size();
}

// Two threads each post a call of their own to the main thread, through one
// call site (as every call to the GUI thread passes one). The calls are
// unrelated: posting one must not order its thread after the thread that
// posted the other, so the second thread's read of what the first one wrote
// is a race.
void PostNothing(QObject& receiver) {
  QMetaObject::invokeMethod(&receiver, platform::HandedOver([] {}), Qt::QueuedConnection);
}

int PlantedRaceBetweenTwoPostedCalls(QObject& receiver) {
  int& shared = plantedSharedByTwoPostedCalls;
  int seen = 0;
  std::atomic<bool> posted{false};
  std::thread first([&] {
    shared = 1;
    PostNothing(receiver);
    posted.store(true, std::memory_order_relaxed);
  });
  std::thread second([&] {
    AwaitUnordered(posted);
    PostNothing(receiver);
    seen = shared;
  });
  first.join();
  second.join();
  QCoreApplication::processEvents();
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QByteArray mode = argc == 2 ? QByteArray(argv[1]) : QByteArray();
  if (mode == "races") {
    QObject receiver;
    std::printf("planted races: %lld %lld %lld %d\n", static_cast<long long>(PlantedOurWriteAgainstQtCopy()),
                static_cast<long long>(PlantedQtWriteAgainstQtCopy()),
                static_cast<long long>(PlantedQtAppendAgainstQtCopy()), PlantedRaceBetweenTwoPostedCalls(receiver));
    return 0;
  }
  if (mode == "cut-log") {
    // As a test that limits its own file size: the log cannot take the
    // report either, and the run must not pass for a clean one.
    qsizetype copied = 0;
    {
      const testsupport::FileSizeLimit none(0);
      copied = PlantedOurWriteAgainstQtCopy();
    }
    std::printf("planted cut log: %lld\n", static_cast<long long>(copied));
    return 0;
  }
  if (mode == "failure") {
    std::fprintf(stderr, "planted failure: this test fails on purpose\n");
    return 1;
  }
  std::fprintf(stderr, "usage: tsan_planted races|failure|cut-log\n");
  return 2;
}
