// The commands pipe: messages of whole command records from another process or thread reach
// the stream device as they came; anything else is refused whole, and the pipe goes on serving.
#include <gtest/gtest.h>

#include <cstring>

#include "CPipes/PipeClient.h"
#include "CPipes/PipeServer.h"
#include "DriverQSDevice.h"
#include "FakeStreamDevice.h"
#include "TalvikTestSupport.h"
#include "../quillhost/spawn.h"

namespace {

using talvik_test::Bytes;
using talvik_test::countOf;
using talvik_test::FakeStream;
using talvik_test::LibraryFixture;
using talvik_test::toBytes;
using talvik_test::waitUntil;
using talvik_test::Words;

const Words kRing = {0xCC00, 2, 5, 1, 2, 0xCC01, 2, 5, 1, 0x1105};  // one event: 20 bytes
const Words kDigit = {0xCC01, 2, 5, 1, 0x5305};

Words records(int n) {
  Words all;
  for (int i = 0; i < n; ++i) all.insert(all.end(), kDigit.begin(), kDigit.end());
  return all;
}

class CommandsPipeTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    stream_ = std::make_shared<FakeStream>();
  }
  void TearDown() override {
    device_.reset();
    LibraryFixture::TearDown();
  }
  void startMonitoring() {
    device_ = std::make_unique<DriverQSDevice>(stream_->makeDevice());
    ASSERT_EQ(device_->initialisationResult(), 0u);
  }
  bool waitForWrites(std::size_t n) {
    return waitUntil([&] { return stream_->writes().size() >= n; });
  }
  std::vector<Words> writes() { return stream_->writtenWords(); }
  static std::string hex(const Words& words) {
    std::string text;
    char word[8];
    for (std::uint16_t w : words) {
      std::snprintf(word, sizeof word, "%s%04X", text.empty() ? "" : ",", w);
      text += word;
    }
    return text;
  }
  qhtest::Child spawn(std::vector<std::string> args) {
    args.insert(args.begin(), TALVIK_PIPE_HELPER);
    return qhtest::Spawn(args);
  }

  std::shared_ptr<FakeStream> stream_;
  std::unique_ptr<DriverQSDevice> device_;
};

TEST_F(CommandsPipeTest, MessagesFromAnotherProcessReachTheBoardAsTheyCame) {
  startMonitoring();
  ASSERT_TRUE(device_->commandsPipe().serving());
  Words twelve = {0xCC00, 2, 5, 2, 3, 0x3105};
  Words twentyFour = {0xCC01, 2, 5, 1, 0x5305, 0xCC01, 2, 5, 3, 0x3305, 0x2305, 0x1305};
  qhtest::Child child = spawn({"send", kCommandsPipeName, hex(twelve), hex(twentyFour)});
  EXPECT_EQ(qhtest::ReadAll(child), "sent 12\nsent 24\n");
  EXPECT_EQ(qhtest::Wait(child), 0);
  ASSERT_TRUE(waitForWrites(2));
  EXPECT_EQ(writes(), (std::vector<Words>{twelve, twentyFour}));
  // Each write's log lines follow it on the pipe thread.
  EXPECT_TRUE(waitUntil([&] { return countOf(mainLog(), "DriverQSDevice::sendCommands() OK 0xCC0") == 2; }))
      << mainLog();
  const std::string logged = " to 0xCC01 0x0002 0x0005 0x0003 0x3305 0x2305 0x1305 \r\n";
  EXPECT_TRUE(waitUntil([&] { return dir_->readLogs("Driver").find(logged) != std::string::npos; }))
      << dir_->readLogs("Driver");
}

// Each bad message is refused whole with a log line; an overlong one is taken to its end, so
// that its tail (whole records here) is never read as a message of its own.
TEST_F(CommandsPipeTest, BadMessagesAreRefusedWholeAndThePipeKeepsServing) {
  startMonitoring();
  Words tailOfRecords = records(110);  // 1100 bytes, all whole records
  Bytes odd = toBytes(kDigit);
  odd.push_back(0);
  struct Bad {
    const char* name;
    Bytes message;
    const char* logged;
  } bad[] = {
      {"odd size", odd, "refused: odd byte count"},
      {"stream record", toBytes(Words{0xEC00, 2, 8, 0}), "refused: record 1 has the tag 0xEC00"},
      {"count past the end", toBytes(Words{0xCC01, 2, 5, 9, 1}), "refused: record 1 runs past the end"},
      {"good records then garbage", toBytes([] {
         Words w = kRing;
         w.push_back(0x4141);
         return w;
       }()),
       "refused: record 3 is cut short in its head"},
      {"overlong records", toBytes(tailOfRecords), "Message of 1100 bytes refused: longer than 1024 bytes"},
      {"far overlong", Bytes(60000, 'A'), "Message of 60000 bytes refused: longer than 1024 bytes"},
  };
  PipeClient client;
  ASSERT_TRUE(client.connect());
  for (const Bad& b : bad) ASSERT_TRUE(client.write(b.message.data(), b.message.size())) << b.name;
  Bytes good = toBytes(kRing);
  ASSERT_TRUE(client.write(good.data(), good.size()));
  ASSERT_TRUE(waitForWrites(1));
  ASSERT_TRUE(waitUntil([&] { return countOf(mainLog(), "sendCommands() OK") == 1; }));
  EXPECT_EQ(writes(), (std::vector<Words>{kRing}));
  std::string main = mainLog();
  for (const Bad& b : bad) EXPECT_EQ(countOf(main, b.logged), 1u) << b.name << "\n" << main;
  Bytes largest = toBytes(records(102));  // 1020 bytes
  ASSERT_TRUE(client.write(largest.data(), largest.size()));
  ASSERT_TRUE(waitForWrites(2));
  EXPECT_EQ(writes().back(), records(102));
}

TEST_F(CommandsPipeTest, ClientsAreServedOneAfterAnother) {
  startMonitoring();
  qhtest::Child holder = spawn({"hold", kCommandsPipeName});
  ASSERT_EQ(qhtest::ReadLine(holder.out), "connected");
  // One instance: a second client is turned away while the first is connected.
  HANDLE second = CreateFileA(kCommandsPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  close(holder.in);
  holder.in = -1;
  EXPECT_EQ(qhtest::Wait(holder), 0);
  for (int client = 0; client < 2; ++client) {
    PipeClient next;
    ASSERT_TRUE(waitUntil([&] { return next.connect(); })) << client;
    Bytes message = toBytes(kDigit);
    ASSERT_TRUE(next.write(message.data(), message.size()));
    ASSERT_TRUE(waitForWrites(static_cast<std::size_t>(client) + 1)) << client;
  }
  EXPECT_EQ(writes(), (std::vector<Words>{kDigit, kDigit}));
}

// A connected client that sends nothing does not hold up the stop, and the client is told once.
TEST_F(CommandsPipeTest, StopWithAnIdleClientIsPromptAndDisconnectsOnce) {
  startMonitoring();
  PipeClient client;
  ASSERT_TRUE(client.connect());
  Bytes message = toBytes(kDigit);
  ASSERT_TRUE(client.write(message.data(), message.size()));
  ASSERT_TRUE(waitForWrites(1));
  device_.reset();
  std::string main = mainLog();
  EXPECT_EQ(main.find("did not stop"), std::string::npos) << main;
  EXPECT_EQ(main.find("DISCONNECT error"), std::string::npos) << main;
  EXPECT_FALSE(client.write(message.data(), message.size()));
}

TEST_F(CommandsPipeTest, ANameServedByAnotherProcessIsNotJoined) {
  qhtest::Child squatter = spawn({"squat", kCommandsPipeName});
  ASSERT_EQ(qhtest::ReadLine(squatter.out), "serving");
  startMonitoring();
  EXPECT_FALSE(device_->commandsPipe().serving());
  std::string main = mainLog();
  EXPECT_NE(main.find("PipeServer> Cannot CREATE pipe '\\\\.\\pipe\\QuillSCommands'"), std::string::npos) << main;
  EXPECT_NE(main.find("served by another process or instance. Error= 231"), std::string::npos) << main;
  device_.reset();  // the thread without a pipe ends at its stop
  close(squatter.in);
  squatter.in = -1;
  EXPECT_EQ(qhtest::Wait(squatter), 0);
}

// A client that connects before the server starts its connect: the connect reports it at once
// and signals the event itself, so that a waiting server thread is woken.
TEST(PipeServerTest, ClientBeforeTheConnectIsServed) {
  talvik_test::TempLogDir dir;
  const char* name = "\\\\.\\pipe\\TalvikEarlyClient";
  PipeServer server(name);
  ASSERT_TRUE(server.isOpen());
  HANDLE client = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_EQ(server.beginConnect(), 0u);
  EXPECT_EQ(WaitForSingleObject(server.event(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(server.finishConnect(), 0u);
  Bytes message = toBytes(kDigit);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(client, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
  Bytes got(64);
  ASSERT_EQ(server.beginRead(got.data(), static_cast<DWORD>(got.size())), 0u);
  ASSERT_EQ(WaitForSingleObject(server.event(), 5000), WAIT_OBJECT_0);
  DWORD bytes = 0;
  EXPECT_EQ(server.finishRead(bytes), 0u);
  got.resize(bytes);
  EXPECT_EQ(got, message);
  CloseHandle(client);
}

}  // namespace
