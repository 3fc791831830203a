// Planted faults for the self-check of `./run tsan` (built in its sanitizer
// tree only). The self-check runs them through the same steps as the real
// tests and requires the run to end red for each: every race below must be
// reported and counted, and the planted failure must fail the run.
//
//   tsan_planted races    seven races; the process itself ends with 0
//   tsan_planted failure  no race; the process ends with 1, as a failed test
//   tsan_planted cut-log  a race while a file-size limit keeps the report out
//                         of the log; the process ends with 0
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QRunnable>
#include <QSize>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/thread_handover.h"
#include "tests/support/file_size_limit.h"

namespace {

constexpr std::size_t kBufferSize = 64;

// The images raced on below, each of a size far from the others': the
// sanitizer reports one race per address, and a block freed before another
// of about its size is made may give the new one its address.
constexpr QSize kImageSizes[] = {{61, 47}, {53, 41}, {29, 23}};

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

// A QThread of ours that draws an image in its run(), straight from the
// function Qt calls: the sanitizer keeps no frame of ours on its side of a
// race, only Qt's call of run() and the thread that our code started. (The
// drawing stays in run(): a function of ours between would leave a frame.)
class PlantedDrawingThread : public QThread {
public:
  PlantedDrawingThread(const QImage& image, std::atomic<bool>& drawn)
      : image_(image), drawn_(drawn), canvas_(image.size(), image.format()) {}

protected:
  void run() override {
    QPainter painter(&canvas_);
    painter.drawImage(QPointF(0, 0), image_);
    drawn_.store(true, std::memory_order_relaxed);
    platform::HandOver(this);  // to the thread that waits for the end
  }

private:
  const QImage& image_;
  std::atomic<bool>& drawn_;
  QImage canvas_;
};

// A QThread of ours that reads bytes into an image's pixels in its run(),
// through Qt's QBuffer alone, once the image has been drawn.
class PlantedReadingThread : public QThread {
public:
  PlantedReadingThread(uchar* pixels, qsizetype size, const std::atomic<bool>& drawn)
      : pixels_(pixels), bytes_(size, 'r'), drawn_(drawn) {}

protected:
  void run() override {
    AwaitUnordered(drawn_);
    QBuffer device(&bytes_);
    device.open(QIODevice::ReadOnly);
    device.read(reinterpret_cast<char*>(pixels_), bytes_.size());
    platform::HandOver(this);
  }

private:
  uchar* pixels_;
  QByteArray bytes_;
  const std::atomic<bool>& drawn_;
};

[[gnu::noipa]] void StartOnItsThread(QThread& thread) { thread.start(); }

void AwaitEnd(QThread& thread) {
  thread.wait();
  platform::TakeOver(&thread);
}

// A task of ours on a thread pool's thread (Qt's, not ours) that draws an
// image in its run(), straight from the function Qt calls: only Qt's call of
// run() shows that code of ours ran.
class PlantedDrawingTask : public QRunnable {
public:
  PlantedDrawingTask(const QImage& image, std::atomic<bool>& drawn) : image_(image), drawn_(drawn) {
    setAutoDelete(false);
  }

  void run() override {
    QImage canvas(image_.size(), image_.format());
    QPainter painter(&canvas);
    painter.drawImage(QPointF(0, 0), image_);
    painter.end();
    drawn_.store(true, std::memory_order_relaxed);
    platform::HandOver(this);  // to the thread that waits for the pool
  }

private:
  const QImage& image_;
  std::atomic<bool>& drawn_;
};

// What writes the pixels in each race below, by a name its report gives
// (noipa: not folded into one function, nor inlined).
[[gnu::noipa]] void PlantedWritePixels(uchar* pixels, qsizetype size) {
  std::memset(pixels, 0x5a, static_cast<std::size_t>(size));
}
[[gnu::noipa]] void PlantedWritePixelsAPoolTaskDraws(uchar* pixels, qsizetype size) {
  std::memset(pixels, 0xa5, static_cast<std::size_t>(size));
}

// A thread of ours writes an image's pixels while a QThread of ours draws
// the image: the drawing side is Qt's code alone, on Qt's block of pixels.
qsizetype PlantedOurWriteAgainstQtDrawOnOurThread() {
  QImage image(kImageSizes[0], QImage::Format_RGB32);
  image.fill(Qt::white);
  uchar* const pixels = image.bits();  // before the drawing thread shares it
  std::atomic<bool> drawn{false};
  PlantedDrawingThread drawer(image, drawn);
  StartOnItsThread(drawer);
  std::thread writer([&] {
    AwaitUnordered(drawn);
    PlantedWritePixels(pixels, image.sizeInBytes());
  });
  writer.join();
  AwaitEnd(drawer);
  return image.sizeInBytes();
}

// Two QThreads of ours, one drawing an image, the other reading bytes into
// its pixels: neither side of the race holds a frame of ours, both threads
// are ours.
qsizetype PlantedQtReadAgainstQtDrawOnOurThreads() {
  QImage image(kImageSizes[1], QImage::Format_RGB32);
  image.fill(Qt::white);
  std::atomic<bool> drawn{false};
  PlantedReadingThread reader(image.bits(), image.sizeInBytes(), drawn);
  PlantedDrawingThread drawer(image, drawn);
  StartOnItsThread(drawer);
  StartOnItsThread(reader);
  AwaitEnd(reader);
  AwaitEnd(drawer);
  return image.sizeInBytes();
}

// The main thread writes an image's pixels while a task of ours on a thread
// pool draws the image: the drawing side is Qt's code alone, on a thread
// that Qt started.
qsizetype PlantedOurWriteAgainstQtDrawInOurPoolTask() {
  QImage image(kImageSizes[2], QImage::Format_RGB32);
  image.fill(Qt::white);
  uchar* const pixels = image.bits();
  std::atomic<bool> drawn{false};
  PlantedDrawingTask task(image, drawn);
  QThreadPool pool;
  pool.start(&task);
  AwaitUnordered(drawn);
  PlantedWritePixelsAPoolTaskDraws(pixels, image.sizeInBytes());
  pool.waitForDone();
  platform::TakeOver(&task);
  return image.sizeInBytes();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QByteArray mode = argc == 2 ? QByteArray(argv[1]) : QByteArray();
  if (mode == "races") {
    QObject receiver;
    // One after the other: each image's block is freed before the next
    // is made (see kImageSizes).
    const long long results[] = {PlantedOurWriteAgainstQtCopy(),
                                 PlantedQtWriteAgainstQtCopy(),
                                 PlantedQtAppendAgainstQtCopy(),
                                 PlantedRaceBetweenTwoPostedCalls(receiver),
                                 PlantedOurWriteAgainstQtDrawOnOurThread(),
                                 PlantedQtReadAgainstQtDrawOnOurThreads(),
                                 PlantedOurWriteAgainstQtDrawInOurPoolTask()};
    std::printf("planted races:");
    for (const long long result : results) std::printf(" %lld", result);
    std::printf("\n");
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
