#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <filesystem>
#include <fstream>
#include <thread>

#include "capi/capi20_handler.h"
#include "fake_capi.h"

namespace fs = std::filesystem;

TEST(CapiBase, ProcessPendingPumpsQtEventsOnlyOnTheGuiThread) {
  int argc = 1;
  char name[] = "test_capi";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  capi_test::FakeCapi capi;
  TCapi20Handler line(capi.Binding());
  QObject receiver;
  int ran = 0;
  QMetaObject::invokeMethod(&receiver, [&] { ++ran; }, Qt::QueuedConnection);
  std::thread other([&] { line.ProcessPending(); });
  other.join();
  EXPECT_EQ(ran, 0) << "another thread must not run the GUI thread's events";
  line.ProcessPending();
  EXPECT_EQ(ran, 1);
}

TEST(CapiBase, ComponentThatNeverRegisteredReleasesNothing) {
  capi_test::FakeCapi capi;
  {
    TCapi20Handler line(capi.Binding());
    line.Loaded();  // AutoRegister is off
    EXPECT_TRUE(line.CapiInstalled());
    EXPECT_FALSE(line.Registered());
    line.ReleaseApplication();
  }
  EXPECT_EQ(capi.registrations, 0u);
  EXPECT_EQ(capi.releases, 0u);
}

// libcapi20 answers success with id 0 once its shared id table is full: that
// is no registration. The line says why and puts nothing under id 0.
TEST(CapiBase, RegistrationAnsweredWithoutAnIdFails) {
  capi_test::FakeCapi capi;
  capi.registeredId = 0;
  TCapi20Handler line(capi.Binding());
  line.SetAutoReconnect(false);
  std::vector<unsigned> errors;
  line.OnError = [&](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) { errors.push_back(e); };
  EXPECT_FALSE(line.RegisterApplication());
  EXPECT_FALSE(line.Registered());
  EXPECT_EQ(errors, std::vector<unsigned>{0x1001});
  EXPECT_FALSE(line.Listen(2));
  EXPECT_TRUE(capi.Puts().empty());
  capi.registeredId = 7;
  EXPECT_TRUE(line.RegisterApplication());
  EXPECT_TRUE(line.Listen(2));
  EXPECT_EQ(capi.Puts().size(), 1u);
}

TEST(CapiBase, CopyingALineTakesItsSettings) {
  capi_test::FakeCapi capi;
  TCapi20Handler a(capi.Binding()), b(capi.Binding());
  a.SetController(2);
  a.SetB1Protokol(TRANS_64K);
  a.SetAmtNr("9");
  a.SetNebenStelle(true);
  a.SetBuffers(6);
  a.SetInfos({Display});
  int rings = 0;
  a.OnRing = [&](TCapi20Handler*, const TCallDaten&) { return static_cast<unsigned>(++rings); };
  b.Assign(a);
  EXPECT_EQ(b.Controller(), 2u);
  EXPECT_EQ(b.B1Protokol(), TRANS_64K);
  EXPECT_EQ(b.AmtNr(), "9");
  EXPECT_TRUE(b.NebenStelle());
  EXPECT_EQ(b.Buffers(), 6);
  EXPECT_EQ(b.InfoMask(), 0x04u);
  ASSERT_TRUE(b.OnRing);
  b.OnRing(&b, {});
  EXPECT_EQ(rings, 1);
}

TEST(CapiBase, FindDllPath) {
  const fs::path dir = fs::temp_directory_path() / ("tv_dll_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path lib = dir / "libfake_capi.so";
  std::ofstream(lib) << "x";
  EXPECT_EQ(capi::FindDllPath(lib.string()), lib.string()) << "a path that exists is taken as it is";
  EXPECT_EQ(capi::FindDllPath((dir / "missing.so").string()), "");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(capi::FindDllPath("libfake_capi.so"), (dir / "libfake_capi.so").string()) << "found in the current folder";
  EXPECT_EQ(capi::FindDllPath("libnothing_here.so"), "");
  fs::current_path(old);
  fs::remove_all(dir);
}
