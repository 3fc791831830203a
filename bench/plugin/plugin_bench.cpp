// Round trips of the router's GetBestNumber through the session bus, the
// lookup alone over a 10,000-row table, and a plain D-Bus echo method with
// the same arguments on the same bus as the yardstick (also called by turns
// with the router, for a ratio that load on the machine does not skew). Every answer is
// checked against the route worked out from the rows written.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/transaction/gdf_system.h"
#include "platform/automation/auto_client.h"
#include "plugin/edit_router.h"
#include "plugin/plugin_ids.h"
#include "plugin/tlk_report_program.h"
#include "private_session_bus.h"
#include "bench/support/short_mode.h"

namespace {

const QString kEchoService = QStringLiteral("org.telvanto.BenchEcho");
const QString kEchoPath = QStringLiteral("/echo");

// The echo: answers every call with its own arguments, nothing else.
class EchoObject : public QDBusVirtualObject {
public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    connection.send(message.createReply(message.arguments()));
    return true;
  }
};

int RunEchoServer(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  EchoObject echo;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject(kEchoPath, &echo) || !bus.registerService(kEchoService)) return 1;
  return app.exec();
}

std::string g_dataFolder;
std::vector<QString> g_numbers;

// The answer for each number, worked out here from the rows written: the
// longest prefix wins; a blocked prefix leaves the number as keyed, else the
// call-by-call code goes in front and the row's price and unit come back.
struct TRoute {
  std::string dial;
  bool locked = false;
  double price = 0;
  int unit = 0;
};
std::vector<TRoute> g_expected;

// 10,000 prefixes "0" + 4 or 5 digits with carriers and prices, and numbers
// that hit them at random.
void WriteRouterTable(const std::string& programFolder) {
  std::filesystem::create_directories(programFolder + "DATA");
  std::ofstream out(programFolder + "DATA/SimpleRouter.tlk", std::ios::binary | std::ios::trunc);
  out << "Nummer:C:20:Sort:\r\nInformation:C:40::\r\nCallByCall:C:20::\r\nSperren:I:0::\r\n"
         "PreisProMin:N:0::\r\nEinheitInSec:I:0::\r\n~\r\n";
  std::vector<std::string> prefixes;
  for (int i = 0; i < 10000; ++i) prefixes.push_back("0" + std::to_string(1000 + i * 9));
  std::sort(prefixes.begin(), prefixes.end());
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    out << prefixes[i] << ",Zone " << i << ",010" << (i % 90 + 10) << ',' << (i % 50 == 0 ? 1 : 0)
        << ",0." << (i % 90 + 10) << ',' << (i % 3) * 30 << "\r\n";
  std::mt19937 rng(7);
  for (int i = 0; i < 1000; ++i) {
    const std::string& p = prefixes[rng() % prefixes.size()];
    const std::string number = p + std::to_string(100000 + rng() % 900000);
    g_numbers.push_back(QString::fromStdString(number));
    std::size_t best = prefixes.size();
    for (std::size_t k = 0; k < prefixes.size(); ++k)
      if (number.compare(0, prefixes[k].size(), prefixes[k]) == 0 &&
          (best == prefixes.size() || prefixes[k].size() > prefixes[best].size()))
        best = k;
    TRoute r;
    r.locked = best % 50 == 0;
    r.dial = r.locked ? number : "010" + std::to_string(best % 90 + 10) + number;
    if (!r.locked) {
      r.price = std::stod("0." + std::to_string(best % 90 + 10));
      r.unit = static_cast<int>(best % 3) * 30;
    }
    g_expected.push_back(r);
  }
}

bool SameRoute(const TRoute& e, const std::string& dial, bool locked, double price, int unit) {
  return e.dial == dial && e.locked == locked && std::abs(e.price - price) < 1e-12 && e.unit == unit;
}

// The router object; none, with the benchmark told why, when it cannot be made.
std::unique_ptr<automation::TAutomationObject> CreateRouter(benchmark::State& state) {
  try {
    return automation::TAutomationObject::Create(QString::fromLatin1(kRouterProgId));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

// The answer for number at (the result, then the by-reference IsLocked,
// PricePerMin, UnitInSec) against the route worked out; a wrong one stops
// the benchmark with an error.
bool RouteAnswered(benchmark::State& state, std::size_t at, const QVariantList& r) {
  if (r.size() == 4 &&
      SameRoute(g_expected[at], r[0].toString().toStdString(), r[1].toBool(), r[2].toDouble(), r[3].toInt()))
    return true;
  state.SkipWithError(("wrong answer for " + g_numbers[at].toStdString() + ": " +
                       (r.isEmpty() ? std::string("nothing") : r[0].toString().toStdString()) + ", expected " +
                       g_expected[at].dial)
                          .c_str());
  return false;
}

QVariantList Arguments(std::size_t i) {
  return {g_numbers[i % g_numbers.size()], false, 0.0, 0};
}

// The automation client waits with the GUI's events running (it is called
// on the GUI thread); the echo is measured both that way and plainly blocked.
void BM_EchoRoundTrip(benchmark::State& state) {
  const auto mode = state.range(0) ? QDBus::BlockWithGui : QDBus::Block;
  QDBusConnection bus = QDBusConnection::sessionBus();
  std::size_t i = 0;
  for (auto _ : state) {
    QDBusMessage call = QDBusMessage::createMethodCall(kEchoService, kEchoPath, kEchoService,
                                                       QStringLiteral("Echo"));
    call.setArguments(Arguments(i++));
    const QDBusMessage reply = bus.call(call, mode, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments() != call.arguments()) {
      state.SkipWithError("echo failed");
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetBestNumberRoundTrip(benchmark::State& state) {
  const auto router = CreateRouter(state);
  if (!router) return;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t at = i++ % g_numbers.size();
    const QVariantList r = router->Call(QStringLiteral("GetBestNumber"), Arguments(at));
    if (!RouteAnswered(state, at, r)) break;
  }
  state.SetItemsProcessed(state.iterations());
}

// The router and the echo called by turns, so that both meet the same load
// on a shared machine: the medians of each and their ratio (echo time over
// router time: 1.0 means as fast as the echo).
void BM_GetBestNumberAgainstEcho(benchmark::State& state) {
  const auto router = CreateRouter(state);
  if (!router) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  std::vector<double> echoTimes, routerTimes;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t at = i++ % g_numbers.size();
    QDBusMessage call = QDBusMessage::createMethodCall(kEchoService, kEchoPath, kEchoService, QStringLiteral("Echo"));
    call.setArguments(Arguments(at));
    // Each goes first every other time: the first of two calls pays for
    // waking the client's bus thread.
    QDBusMessage reply;
    QVariantList r;
    std::chrono::steady_clock::duration echoTime, routerTime;
    auto callEcho = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      reply = bus.call(call, QDBus::BlockWithGui, 5000);
      echoTime = std::chrono::steady_clock::now() - t0;
    };
    auto callRouter = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      r = router->Call(QStringLiteral("GetBestNumber"), Arguments(at));
      routerTime = std::chrono::steady_clock::now() - t0;
    };
    if (i % 2) {
      callEcho();
      callRouter();
    } else {
      callRouter();
      callEcho();
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments() != call.arguments()) {
      state.SkipWithError("echo failed");
      break;
    }
    if (!RouteAnswered(state, at, r)) break;
    echoTimes.push_back(std::chrono::duration<double, std::micro>(echoTime).count());
    routerTimes.push_back(std::chrono::duration<double, std::micro>(routerTime).count());
  }
  if (echoTimes.empty()) return;
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double echo = median(echoTimes), route = median(routerTimes);
  state.counters["echo_us"] = echo;
  state.counters["router_us"] = route;
  state.counters["router_vs_echo"] = echo / route;
}

void BM_LookupAlone(benchmark::State& state) {
  TfEditRouter window(g_dataFolder);
  std::size_t i = 0;
  for (auto _ : state) {
    bool locked = false;
    std::string result;
    int unit = 0;
    double price = 0;
    const std::size_t at = i++ % g_numbers.size();
    window.LookupRoute(g_numbers[at].toStdString(), locked, result, unit, price);
    if (!SameRoute(g_expected[at], result, locked, price, unit)) {
      state.SkipWithError(("wrong answer for " + g_numbers[at].toStdString() + ": " + result + ", expected " +
                           g_expected[at].dial)
                              .c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EchoRoundTrip)->ArgName("gui")->Arg(0)->Arg(1)->UseRealTime()->Apply(bench_short::Once);
BENCHMARK(BM_GetBestNumberRoundTrip)->UseRealTime()->Apply(bench_short::Once);
BENCHMARK(BM_GetBestNumberAgainstEcho)->UseRealTime()->Apply(bench_short::Once);
BENCHMARK(BM_LookupAlone)->Apply(bench_short::Once);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--echo-server") == 0) return RunEchoServer(argc, argv);
  RegisterTlkReportLayers();

  const std::string root = testsupport::MakeTempDir("tv-bench-plugin-");
  const std::string program = root + "/program/";
  const std::string registry = root + "/registry/";
  std::filesystem::create_directories(registry);
  WriteRouterTable(program);
  g_dataFolder = program + "DATA/";
  setenv("TELVANTO_PROGRAM_DIR", program.c_str(), 1);
  setenv("TELVANTO_REGISTRY_DIR", registry.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int rc = 0;
  {
    testsupport::PrivateSessionBus bus(root + "/xdg");
    QApplication app(argc, argv);
    WriteRegistration(TLKREPORT_PATH);
    QProcess echo;
    echo.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--echo-server")});
    for (int i = 0; i < 200 && !QDBusConnection::sessionBus().interface()->isServiceRegistered(kEchoService); ++i)
      QThread::msleep(10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ShutdownSystem();  // the report rebuild's database system
    echo.kill();
    echo.waitForFinished(2000);
  }
  testsupport::RemoveTree(root);
  return rc;
}
