// An NEC call on a board line through the whole stack: the simulated PBX replays it on one of the
// QuillNX's ISDNM lines, the QuillMX driver passes its records to the ISDN stream device, and the
// monitoring library's NEC decoder turns them into the call's seance.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <string>

#include <qboard/isdnm_line.h>
#include <qboard/packet_script.h>
#include <quill/device_names.h>

#include "DriverQSDevice.h"
#include "LogFileSeance.h"
#include "StreamDeviceFile.h"
#include "TalvikTestSupport.h"
#include "board_driver.h"
#include "quillhost/testhost.h"

namespace {

using talvik_test::LibraryFixture;
using talvik_test::waitUntil;

constexpr size_t kNxBoard = 1;
constexpr uint32_t kLine = 60;  // the QuillNX's first ISDNM line
constexpr uint8_t kNec = 0x30;

// The machine runs for the whole of each test, while driver_ and monitoring_ stay empty until the
// test body fills them.
class MonitorNecStack : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    std::string error;
    ASSERT_TRUE(host_.Start({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}, &error))
        << error;
  }
  // Runs even when SetUp or the test body stopped at a fatal failure; resetting a pointer that is
  // still empty does nothing. The library's object goes first, then the program's driver handle,
  // so neither outlives the machine they work on, and the report is taken after both are gone.
  void TearDown() override {
    monitoring_.reset();
    driver_.reset();
    quillhost::ShutdownReport report = host_.Stop();
    EXPECT_TRUE(report.clean()) << report.violations << " verifier report(s)";
    LibraryFixture::TearDown();
  }
  qboard::Board& NxBoard() { return host_.host().boards()->GetBoard(kNxBoard); }

  quillhost::TestHost host_;
  std::unique_ptr<system_test::Driver> driver_;
  std::unique_ptr<DriverQSDevice> monitoring_;
};

TEST_F(MonitorNecStack, AReplayedIncomingCallComesOutAsItsSeance) {
  driver_ = std::make_unique<system_test::Driver>();
  TOpenBoardResult opened{};
  ASSERT_EQ(driver_->Open(static_cast<ULONG>(NxBoard().Placement().portBase),
                          system_test::ReadImage(system_test::ImageNameFor(NxBoard().Desc().model)), &opened),
            STATUS_SUCCESS)
      << driver_->Debug().dwLoadTrace;
  ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);

  DeviceEndpoints endpoints;
  endpoints.driverLogDevice = QUILLMX_MONITOR_WIN32_NAME;
  monitoring_ = std::make_unique<DriverQSDevice>(std::make_unique<StreamDeviceFile>(QM_ISDN_STREAM_WIN32_NAME),
                                                 endpoints);
  ASSERT_EQ(monitoring_->initialisationResult(), 0u);
  // Registration shows up in the log some time after the constructor returns, so the test polls
  // for it before it replays the call.
  ASSERT_TRUE(waitUntil([&] { return mainLog().find("sendCommands() OK 0xCC00 0x0000 0x0000 ") != std::string::npos; }))
      << "the open board is registered first\n" << mainLog();

  qboard::PacketScript script = qboard::LoadPacketScript(std::string(QBOARD_TEST_DATA_DIR) + "/nec/incoming-call.txt");
  ASSERT_TRUE(script.ok()) << script.error;
  std::string error;
  // The line gets its channel count and protocol before any packet is replayed on it.
  ASSERT_TRUE(qboard::IsdnmSetUp(NxBoard(), kLine, 1, kNec, &error)) << error;
  ASSERT_TRUE(qboard::IsdnmReplay(NxBoard(), kLine, script.packets, &error)) << error;
  // One tick is counted for each 10 ms of script, plus ten to run past its end: a last packet at
  // 1234 ms gives 123 + 10 = 133 ticks. back() needs a script with at least one packet.
  system_test::RunTicks(host_, static_cast<int>(script.packets.back().timeMs / 10) + 10);

  // The seance block is written before the trace of the packet that ends the call.
  const std::string callEnd = "0x0000[60]: ATS  [HOOK ON] [REC STOP!] [ATS HOOK FLAG=DOWN] ";
  // Waiting for the closing trace as well as the count means the seance block is already in the
  // log when it is read below. A second seance would keep the count from matching and fail the
  // wait.
  ASSERT_TRUE(waitUntil([&] { return seances_->count() == 1 && mainLog().find(callEnd) != std::string::npos; }))
      << mainLog();
  const SeanceRecord seance = seances_->last();
  EXPECT_EQ(seance.kind, SEANCE_INCOMING);
  // The leading blank is part of the number the decoder delivers.
  EXPECT_EQ(seance.inputNumber, " 5551234");
  EXPECT_EQ(seance.outputNumber, "");
  EXPECT_FALSE(seance.ringTime.empty());
  EXPECT_FALSE(seance.hookOffTime.empty());
  EXPECT_FALSE(seance.hookOnTime.empty());

  const std::string main = mainLog();
  EXPECT_NE(main.find("0x0000[60]: ATS  [InCall!] "), std::string::npos) << main;
  // The expected block is built from the recorded seance itself, so its times need only be
  // non-empty, not known beforehand.
  EXPECT_NE(main.find(seanceBlock(1, seance)), std::string::npos) << main;
  const std::string table = dir_->readLogs(LogFileSeance::kName);
  EXPECT_NE(table.find(seanceRow(1, seance)), std::string::npos) << table;
  EXPECT_EQ(main.find("( ERROR="), std::string::npos) << main;
  EXPECT_TRUE(monitoring_->exchange().readerRunning());
}

}  // namespace
