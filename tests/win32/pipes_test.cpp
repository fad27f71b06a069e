// Message-mode named pipes between threads and between processes.
#include <windows.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "child_process.h"
#include <string>
#include <thread>

namespace {

// Exercises message-mode named pipes: message boundaries, error codes, overlapped serving,
// cancellation and the one-call client functions. The fixture points the runtime directory at a
// fresh temporary folder, where the pipe's socket file appears. Tests create the server end with
// Serve and the client end with Open, then exchange whole messages, usually with one side on a
// second thread or in a child process. With a single instance by default, a second client is
// turned away until the server disconnects the first and listens again.
constexpr const char* kName = "\\\\.\\pipe\\QuillSCommands";

class Pipes : public ::testing::Test {
 protected:
  // The variable is set before a test creates its pipe, so the socket files land in a folder that
  // TearDown can delete whole.
  void SetUp() override {
    char pattern[] = "/tmp/quill-pipes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }

  // One instance by default means that a second Serve or a second client meets ERROR_PIPE_BUSY.
  static HANDLE Serve(DWORD openMode = PIPE_ACCESS_DUPLEX, DWORD instances = 1) {
    return CreateNamedPipeA(kName, openMode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, instances, 0, 256,
                            0, nullptr);
  }
  // A client handle starts in byte-read mode even on a message pipe, so it is switched here;
  // otherwise reads could run messages together. On failure the mode call is skipped and the
  // caller can still read the error from CreateFileA.
  static HANDLE Open(const char* name = kName, DWORD flags = 0) {
    HANDLE pipe = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    }
    return pipe;
  }
  // A client may open the pipe before the server calls ConnectNamedPipe. The call then returns
  // FALSE with ERROR_PIPE_CONNECTED, which counts as success here.
  static void Accept(HANDLE server) {
    BOOL connected = ConnectNamedPipe(server, nullptr);
    EXPECT_TRUE(connected || GetLastError() == ERROR_PIPE_CONNECTED);
  }
  // Failures come back as text, so one comparison covers both a message and an expected error. A
  // message longer than size also gives error text, since ReadFile returns FALSE with
  // ERROR_MORE_DATA.
  static std::string ReadMessage(HANDLE pipe, DWORD size = 1024) {
    std::string buffer(size, '\0');
    DWORD done = 0;
    if (!ReadFile(pipe, buffer.data(), size, &done, nullptr)) return "error " + std::to_string(GetLastError());
    buffer.resize(done);
    return buffer;
  }
  static void WriteMessage(HANDLE pipe, const std::string& text) {
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &done, nullptr));
    EXPECT_EQ(done, text.size());
  }

  std::string root_;
};

TEST_F(Pipes, MessagesKeepTheirBoundariesAndShortReadsGiveMoreData) {
  HANDLE server = Serve();
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::thread client([] {
    HANDLE pipe = Open("\\\\.\\PIPE\\quillscommands");  // pipe names ignore case
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    WriteMessage(pipe, std::string(12, 'a'));
    WriteMessage(pipe, std::string(24, 'b'));
    WriteMessage(pipe, "");
    WriteMessage(pipe, "tail");
    // Waiting for the reply keeps the client end open until the server has read everything.
    EXPECT_EQ(ReadMessage(pipe), "reply");
    CloseHandle(pipe);
  });
  Accept(server);
  EXPECT_EQ(ReadMessage(server), std::string(12, 'a'));
  // The 24-byte message is read in two parts: 10 bytes with ERROR_MORE_DATA, then the remaining 14
  // as the end of the same message.
  char part[10];
  DWORD done = 0;
  EXPECT_FALSE(ReadFile(server, part, sizeof part, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(ReadMessage(server), std::string(14, 'b'));
  EXPECT_EQ(ReadMessage(server), "");  // an empty message is a message
  DWORD available = 0, left = 0;
  char peek[2];
  // The client may not have written "tail" yet, so this polls for about a second. Peeking removes
  // nothing: with a two-byte buffer, 4 bytes are available, 2 are left over, and the read below
  // still gets the whole message.
  for (int i = 0; i < 200 && available == 0; ++i) {
    EXPECT_TRUE(PeekNamedPipe(server, peek, sizeof peek, &done, &available, &left));
    if (!available) Sleep(5);
  }
  EXPECT_EQ(available, 4u);
  EXPECT_EQ(left, 2u);
  EXPECT_EQ(ReadMessage(server), "tail");
  WriteMessage(server, "reply");
  client.join();
  // After the join the client end is closed: reading gives the broken pipe, writing gives
  // ERROR_NO_DATA.
  EXPECT_EQ(ReadMessage(server), "error " + std::to_string(ERROR_BROKEN_PIPE));
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(server, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  CloseHandle(server);
}

TEST_F(Pipes, BusyMissingAndWaitErrors) {
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(WaitNamedPipeA(kName, 10));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HANDLE server = Serve();
  EXPECT_EQ(Serve(), INVALID_HANDLE_VALUE);  // one instance only
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  // A new instance counts as listening before any ConnectNamedPipe, so the wait succeeds and the
  // open below connects.
  EXPECT_TRUE(WaitNamedPipeA(kName, NMPWAIT_USE_DEFAULT_WAIT));
  HANDLE first = Open();
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  EXPECT_FALSE(WaitNamedPipeA(kName, 30));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  // The client is already connected, so the call returns FALSE and only the error code tells that
  // the connection stands.
  EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);

  // After a disconnect the instance takes nobody until it listens again.
  EXPECT_TRUE(DisconnectNamedPipe(server));
  EXPECT_EQ(ReadMessage(first), "error " + std::to_string(ERROR_PIPE_NOT_CONNECTED));
  CloseHandle(first);
  // The name still exists, so the error is busy and not file-not-found.
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  // The client waits on its own thread because the instance becomes available only when Accept
  // listens again on this one.
  std::thread client([] {
    EXPECT_TRUE(WaitNamedPipeA(kName, 5000));
    HANDLE second = Open();
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    WriteMessage(second, "again");
    CloseHandle(second);
  });
  Accept(server);
  EXPECT_EQ(ReadMessage(server), "again");
  client.join();
  CloseHandle(server);
  // Closing the only instance removes the name, so the error changes from busy to file-not-found.
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The serving loop of a commands pipe: one OVERLAPPED record and auto-reset event for the
// connect and for every read, a stop event beside it.
TEST_F(Pipes, OverlappedServerServesClientsOneAfterAnother) {
  HANDLE server = Serve(PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(ConnectNamedPipe(server, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);

  char buffer[1024];
  DWORD done = 0;
  // Until a client arrives, a read fails at once with ERROR_PIPE_LISTENING and does not pend.
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, &done, &ov));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_LISTENING);

  std::vector<std::string> received;
  std::thread reader([&] {
    // The stop event comes first: the lowest signalled index wins, so stop ends the loop even when
    // the I/O event is set too.
    HANDLE waits[] = {stop, ov.hEvent};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      for (;;) {
        DWORD n = 0;
        BOOL ok = ReadFile(server, buffer, sizeof buffer, &n, &ov);
        // A pending read is waited for in place, which makes the inner loop read message after
        // message until the client leaves.
        if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(server, &ov, &n, TRUE);
        if (!ok) {
          // A read that completed at once can leave the shared event set, waking the outer loop
          // with no new client. The listening error then means going back to wait, without
          // disconnecting.
          if (GetLastError() == ERROR_PIPE_LISTENING) break;
          // The client has left: the instance must be disconnected before it can listen for the
          // next one.
          DisconnectNamedPipe(server);
          if (!ConnectNamedPipe(server, &ov) && GetLastError() != ERROR_IO_PENDING) ADD_FAILURE();
          break;
        }
        received.emplace_back(buffer, n);
      }
    }
  });
  for (const char* text : {"first client", "second client"}) {
    // In the second round this waits until the reader has disconnected the first client and is
    // listening again.
    ASSERT_TRUE(WaitNamedPipeA(kName, 5000));
    HANDLE client = Open();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    WriteMessage(client, text);
    WriteMessage(client, std::string(text) + " again");
    // Gives the reader time to take both messages before the client end closes.
    Sleep(30);
    CloseHandle(client);
  }
  Sleep(50);
  SetEvent(stop);
  reader.join();
  // Read only after the join, so the vector needs no lock.
  EXPECT_EQ(received, (std::vector<std::string>{"first client", "first client again", "second client",
                                                "second client again"}));
  CloseHandle(server);
  CloseHandle(ov.hEvent);
  CloseHandle(stop);
}

TEST_F(Pipes, CancelIoEndsAPendingRead) {
  HANDLE server = Serve(PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED);
  // Opening connects the client without a ConnectNamedPipe call, so the server's read pends
  // instead of reporting a listening pipe.
  HANDLE client = Open();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char buffer[16];
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, nullptr, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_TRUE(CancelIo(server));
  DWORD done = 0;
  EXPECT_FALSE(GetOverlappedResult(server, &ov, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

  // A read pending when the client leaves ends with the broken pipe.
  EXPECT_FALSE(ReadFile(server, buffer, sizeof buffer, nullptr, &ov));
  // GetOverlappedResult waits, so it returns once the close has ended the read.
  CloseHandle(client);
  EXPECT_FALSE(GetOverlappedResult(server, &ov, &done, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  CloseHandle(server);
  CloseHandle(ov.hEvent);
}

TEST_F(Pipes, TransactAndCallNamedPipe) {
  HANDLE server = Serve();
  std::thread echo([&] {
    for (int i = 0; i < 2; ++i) {
      Accept(server);
      std::string request = ReadMessage(server);
      WriteMessage(server, "re: " + request);
      // Disconnecting throws away data the client has not read yet, so the server first blocks
      // here until the client closes its end.
      ReadMessage(server);  // until the client leaves
      DisconnectNamedPipe(server);
    }
  });
  HANDLE client = Open();
  char reply[32] = {};
  DWORD read = 0;
  EXPECT_TRUE(TransactNamedPipe(client, const_cast<char*>("one"), 3, reply, sizeof reply, &read, nullptr));
  EXPECT_EQ(std::string(reply, read), "re: one");
  CloseHandle(client);
  // Opens, sends, reads and closes in one call. The timeout covers the time the server needs to
  // disconnect the first client and listen again.
  EXPECT_TRUE(CallNamedPipeA(kName, const_cast<char*>("two"), 3, reply, sizeof reply, &read, 5000));
  EXPECT_EQ(std::string(reply, read), "re: two");
  echo.join();
  CloseHandle(server);
}

// In a second process: a client that sends, waits for the answer, and finds the pipe busy.
QUILL_CHILD_ROLE(PipeClientProgram) {
  HANDLE pipe = CreateFileA(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 1;
  DWORD mode = PIPE_READMODE_MESSAGE, done = 0;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  WriteFile(pipe, "from child", 10, &done, nullptr);
  char reply[16];
  if (!ReadFile(pipe, reply, sizeof reply, &done, nullptr) || std::string(reply, done) != "ok") return 2;
  // This process still holds the only instance through its first handle, so a second open must be
  // refused. Exit codes 1 to 3 tell which step failed.
  HANDLE second = CreateFileA(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  return second == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY ? 0 : 3;
}

TEST_F(Pipes, AcrossProcessesWithPrivateSockets) {
  HANDLE server = Serve();
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  struct stat info;
  // The socket file carries the pipe name in lower case, which fits names that ignore case, and is
  // open to its owner only.
  ASSERT_EQ(stat((root_ + "/quill/pipe.quillscommands").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The server runs on its own thread because RunChildRole returns the child's exit code and so
  // holds this thread until the child ends.
  std::thread serving([&] {
    Accept(server);
    EXPECT_EQ(ReadMessage(server), "from child");
    WriteMessage(server, "ok");
    EXPECT_EQ(ReadMessage(server), "error " + std::to_string(ERROR_BROKEN_PIPE));  // the child ended
  });
  EXPECT_EQ(RunChildRole("PipeClientProgram"), 0);
  serving.join();
  CloseHandle(server);
}

}  // namespace
