// Named pipes "\\.\pipe\NAME": Unix sockets in the runtime folder, for the processes of this
// user. The creating process listens; its acceptor thread hands each client to a listening
// instance or tells it the pipe is busy.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "codepages.h"
#include "errors.h"
#include "hostlink/paths.h"
#include "hostlink/unix_socket.h"
#include "io.h"
#include "paths.h"
#include "pipe_connection.h"
#include "pipe_reads.h"

namespace win32 {
namespace {

// The client's first packet, and the server's answer to it (followed by the pipe's
// default time-out, u32).
constexpr char kHelloOpen = 'O';
// Asks whether an instance is listening without taking it; the server answers and closes the
// connection.
constexpr char kHelloProbe = 'P';
constexpr char kAnswerAccepted = 'A';
constexpr char kAnswerBusy = 'B';
// Bounds both waits of the handshake: the server's for the hello and the client's for the answer.
constexpr int kHandshakeTimeoutMs = 5000;
// Stands in when the creator of the pipe gives a default time-out of 0.
constexpr DWORD kDefaultPipeTimeoutMs = 50;

// Folds A to Z, so that "\\.\pipe\Foo" and "\\.\pipe\foo" reach the same socket; other letters
// keep their case. The result is also the key in Listeners::byPath, so servers and clients must
// both get their path here.
std::string PipePath(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return hostlink::RuntimeEntryPath("pipe.", lower);
}

// Gives a connected descriptor that the caller must close, or -1. A socket file that nobody
// listens on refuses the connection, which is how CreatePipeServer tells a leftover file from a
// live pipe.
int ConnectTo(const std::string& path) {
  sockaddr_un address;
  if (std::string unused; !hostlink::FillSocketAddress(path, &address, &unused)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// False when the time runs out, on an error and at the end of the stream. *got is written only
// after poll reports something, so callers set it to 0 first.
bool ReceiveWithin(int fd, void* buffer, size_t size, int timeoutMs, ssize_t* got) {
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, timeoutMs) <= 0) return false;
  *got = recv(fd, buffer, size, 0);
  return *got > 0;
}

// The five-byte answer unpacked: the kind byte, then the time-out in milliseconds. The number is
// copied in the machine's own byte order, which works because both ends of a Unix socket are on
// one machine.
struct Answer {
  char kind;
  DWORD defaultTimeout;
};

class PipeServerEnd;

// One pipe name served by this process: its socket, acceptor thread and instances.
class PipeListener {
 public:
  // Takes over fd, which must already be listening. The thread starts in the body, when the
  // members AcceptLoop uses are all initialized.
  PipeListener(int fd, std::string path, DWORD maxInstances, DWORD defaultTimeout)
      : fd_(fd), path_(std::move(path)), maxInstances_(maxInstances), defaultTimeout_(defaultTimeout),
        wake_(eventfd(0, EFD_CLOEXEC)) {
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  // The acceptor must be joined before the descriptors close, because it polls both of them.
  ~PipeListener() {
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    acceptor_.join();
    close(fd_);
    close(wake_);
    unlink(path_.c_str());
  }

  bool AddInstance(const std::shared_ptr<PipeServerEnd>& end) {
    std::lock_guard guard(lock_);
    // The limit is the one given when the listener was made; the values that later CreateNamedPipe
    // calls pass for the same name do not change it.
    if (instances_.size() >= maxInstances_) return false;
    instances_.push_back(end);
    return true;
  }
  // Gives the number of instances left.
  size_t RemoveInstance(const PipeServerEnd* end) {
    std::lock_guard guard(lock_);
    // Entries whose instance is already destroyed go too, so a result of 0 means that nobody
    // serves the pipe any more.
    std::erase_if(instances_, [end](const std::weak_ptr<PipeServerEnd>& w) {
      auto locked = w.lock();
      return !locked || locked.get() == end;
    });
    return instances_.size();
  }

 private:
  void AcceptLoop();
  void Serve(int fd);
  // Strong references let Serve call the instances without holding lock_, and keep each one alive
  // during the call even if its handle is closed meanwhile.
  std::vector<std::shared_ptr<PipeServerEnd>> Instances() {
    std::lock_guard guard(lock_);
    std::vector<std::shared_ptr<PipeServerEnd>> live;
    for (auto& weak : instances_) {
      if (auto end = weak.lock()) live.push_back(std::move(end));
    }
    return live;
  }

  const int fd_;
  const std::string path_;
  const DWORD maxInstances_;
  const DWORD defaultTimeout_;
  // Written by the destructor to get AcceptLoop out of poll.
  const int wake_;
  std::mutex lock_;
  // Weak, since each instance holds its listener; strong references both ways would form a cycle.
  std::vector<std::weak_ptr<PipeServerEnd>> instances_;
  std::thread acceptor_;
};

// The pipes this process serves, by socket path.
struct Listeners {
  // Taken before a listener's own lock_, never the other way round.
  std::mutex lock;
  // An entry stays until the last instance of its pipe is closed.
  std::map<std::string, std::shared_ptr<PipeListener>> byPath;
};

Listeners& AllListeners() {
  // Allocated once and never destroyed, so handles closed while the process tears down its statics
  // still find it usable.
  static auto* listeners = new Listeners;
  return *listeners;
}

// Both pipe ends: reads and writes over the current connection.
class PipeEnd : public IoObject {
 public:
  explicit PipeEnd(bool overlapped, bool messageMode) : overlapped_(overlapped), messageMode_(messageMode) {}

  // Tries the read at once. It blocks unless the end was opened for overlapped use and the caller
  // gave a record; in that case a read that finds nothing goes to reads_, and the call gives FALSE
  // with ERROR_IO_PENDING and leaves *done alone.
  BOOL Read(void* buffer, DWORD length, DWORD* done, OVERLAPPED* overlapped) override {
    std::shared_ptr<PipeConnection> connection;
    DWORD error = Current(&connection);
    DWORD count = 0;
    if (error == ERROR_SUCCESS) {
      const bool wait = !(overlapped_ && overlapped);
      error = connection->Read(buffer, length, messageMode(), wait, &count);
      if (error == ERROR_IO_PENDING) {
        auto event = EventOf(overlapped);
        // Comes before Add, because the worker may complete the record as soon as it is queued.
        BeginOverlapped(overlapped, event);
        reads_.Add({connection, buffer, length, messageMode(), overlapped, event, GetCurrentThreadId()});
        return Fail(ERROR_IO_PENDING);
      }
    }
    return Finish(error, count, done, overlapped);
  }

  // Runs to its end before returning, even with a record, so there are no queued writes to cancel.
  // A message is sent whole or not at all, which makes the count either length or 0.
  BOOL Write(const void* buffer, DWORD length, DWORD* done, OVERLAPPED* overlapped) override {
    std::shared_ptr<PipeConnection> connection;
    DWORD error = Current(&connection);
    if (error == ERROR_SUCCESS) error = connection->Write(buffer, length);
    return Finish(error, error == ERROR_SUCCESS ? length : 0, done, overlapped);
  }

  BOOL Cancel(bool anyThread, OVERLAPPED* overlapped) override {
    // Adds up the requests an end can have waiting: a server's pending connect, and the queued
    // reads of either end.
    const size_t cancelled = CancelMore(anyThread, overlapped) + reads_.Cancel(anyThread, overlapped, kStatusCancelled);
    // Finding nothing to cancel is an error only when the caller asked for requests of any thread.
    return cancelled == 0 && anyThread ? Fail(ERROR_NOT_FOUND) : TRUE;
  }

  BOOL Peek(void* buffer, DWORD size, DWORD* read, DWORD* available, DWORD* left) {
    std::shared_ptr<PipeConnection> connection;
    DWORD error = Current(&connection);
    if (error == ERROR_SUCCESS) error = connection->Peek(buffer, size, read, available, left);
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
  }

  // Applies to reads that start later; one already queued keeps the mode it was issued with.
  void SetMessageMode(bool on) {
    std::lock_guard guard(lock_);
    messageMode_ = on;
  }
  bool messageMode() {
    std::lock_guard guard(lock_);
    return messageMode_;
  }

 protected:
  // The connection requests use now, or the error they fail with.
  virtual DWORD Current(std::shared_ptr<PipeConnection>* connection) = 0;
  // Lets an end cancel waiting requests other than reads; gives how many it completed.
  virtual size_t CancelMore(bool, const OVERLAPPED*) { return 0; }

  // A request that ended at once; an overlapped one also completes its record, and signals
  // its event unless it failed with an error (a warning such as ERROR_MORE_DATA signals).
  BOOL Finish(DWORD error, DWORD count, DWORD* done, OVERLAPPED* overlapped) {
    if (done) *done = count;
    if (overlapped) {
      const NTSTATUS status = PipeStatus(error);
      // The top two bits of an NTSTATUS are its severity, and 3 means error: 0x80000005 gives 2, a
      // warning, while 0xC000014B gives 3.
      const bool failed = (static_cast<uint32_t>(status) >> 30) == 3;
      CompleteOverlapped(overlapped, status, count, failed ? nullptr : EventOf(overlapped));
    }
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
  }

  const bool overlapped_;
  // Guards messageMode_ here and the connection state in PipeServerEnd. Requests copy the
  // connection's shared_ptr under it and do their I/O after letting it go, so a blocked read does
  // not stop a disconnect.
  std::mutex lock_;
  bool messageMode_;
  PendingPipeReads reads_;
};

// One server instance. It is listening from the start, so a client may be taken before
// ConnectNamedPipe is called. Offer makes it connected, Disconnect makes it disconnected, and only
// Connect sets it listening again. Whoever changes the state also takes out the pending connect,
// in the same locked step.
class PipeServerEnd final : public PipeEnd {
 public:
  enum class State { kListening, kConnected, kDisconnected };

  PipeServerEnd(bool overlapped, bool messageMode, std::shared_ptr<PipeListener> listener)
      : PipeEnd(overlapped, messageMode), listener_(std::move(listener)) {}

  void OnHandleClosed() override {
    Disconnect(false);
    std::shared_ptr<PipeListener> listener;
    {
      std::lock_guard guard(lock_);
      listener.swap(listener_);
    }
    Listeners& all = AllListeners();
    // Held while the instance leaves and the entry goes, so CreatePipeServer cannot add an
    // instance to a listener that is being dropped from the map.
    std::lock_guard guard(all.lock);
    if (listener->RemoveInstance(this) == 0) {
      std::erase_if(all.byPath, [&](const auto& entry) { return entry.second == listener; });
    }
  }

  // From the acceptor: takes the client when listening, after sending it the answer.
  bool Offer(int fd, DWORD defaultTimeout) {
    std::shared_ptr<Event> event;
    OVERLAPPED* overlapped = nullptr;
    {
      std::lock_guard guard(lock_);
      // On false the descriptor still belongs to Serve; on true the new PipeConnection owns it.
      if (state_ != State::kListening) return false;
      char answer[5] = {kAnswerAccepted};
      std::memcpy(answer + 1, &defaultTimeout, 4);
      // The answer goes out before connection_ is set and while lock_ is held. The client takes
      // the first packet it gets for the answer, so no message from the server may come ahead of
      // it.
      if (send(fd, answer, sizeof answer, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof answer)) return false;
      connection_ = std::make_shared<PipeConnection>(fd);
      state_ = State::kConnected;
      // Moved out under the lock, so that a cancel or disconnect at the same moment finds no
      // record and cannot complete it a second time.
      overlapped = pendingConnect_;
      event = std::move(connectEvent_);
      pendingConnect_ = nullptr;
    }
    connected_.notify_all();
    if (overlapped) CompleteOverlapped(overlapped, kStatusSuccess, 0, event);
    return true;
  }

  bool IsListening() {
    std::lock_guard guard(lock_);
    return state_ == State::kListening;
  }

  // Waits for a client, or registers the record that Offer will complete. A client taken before
  // the call gives FALSE with ERROR_PIPE_CONNECTED, which tells the caller that the pipe is ready
  // for use.
  BOOL Connect(OVERLAPPED* overlapped) {
    std::unique_lock guard(lock_);
    if (state_ == State::kConnected) return Fail(ERROR_PIPE_CONNECTED);
    // There is room for one pending record, so a second connect is refused until the first ends.
    if (pendingConnect_) return Fail(ERROR_INVALID_PARAMETER);
    // Makes a disconnected instance available again; until then Offer turns clients away.
    state_ = State::kListening;
    if (overlapped_ && overlapped) {
      pendingConnect_ = overlapped;
      connectEvent_ = EventOf(overlapped);
      connectThread_ = GetCurrentThreadId();
      // Still under lock_, so Offer cannot complete the record before it has been marked as begun.
      BeginOverlapped(overlapped, connectEvent_);
      return Fail(ERROR_IO_PENDING);
    }
    // Offer and Disconnect both end this wait. Closing the handle goes through Disconnect too, and
    // then the call fails with ERROR_PIPE_NOT_CONNECTED.
    connected_.wait(guard, [this] { return state_ != State::kListening; });
    return state_ == State::kConnected ? TRUE : Fail(ERROR_PIPE_NOT_CONNECTED);
  }

  // DisconnectNamedPipe tells the client (its requests then fail as not connected); closing
  // the handle just ends the connection (the client sees the pipe broken).
  BOOL Disconnect(bool tellClient) {
    std::shared_ptr<PipeConnection> connection;
    OVERLAPPED* overlapped = nullptr;
    std::shared_ptr<Event> event;
    {
      std::lock_guard guard(lock_);
      // Requests that start after this step see kDisconnected; one already running holds its own
      // reference, so the connection outlives it.
      connection.swap(connection_);
      state_ = State::kDisconnected;
      overlapped = pendingConnect_;
      event = std::move(connectEvent_);
      pendingConnect_ = nullptr;
    }
    connected_.notify_all();
    if (overlapped) CompleteOverlapped(overlapped, PipeStatus(ERROR_PIPE_NOT_CONNECTED), 0, event);
    // Comes before the socket is shut down, so that waiting reads end as disconnected. Otherwise
    // the worker could see the end of the stream first and report a broken pipe.
    reads_.Cancel(true, nullptr, PipeStatus(ERROR_PIPE_NOT_CONNECTED));
    // Both calls shut the socket down, which also wakes a synchronous read blocked in recv.
    if (connection && tellClient) connection->Disconnect();
    if (connection && !tellClient) connection->Shutdown();
    return TRUE;
  }

 private:
  // connection_ is set whenever state_ is kConnected, because both change in the same locked step
  // in Offer and Disconnect.
  DWORD Current(std::shared_ptr<PipeConnection>* connection) override {
    std::lock_guard guard(lock_);
    if (state_ == State::kListening) return ERROR_PIPE_LISTENING;
    if (state_ == State::kDisconnected) return ERROR_PIPE_NOT_CONNECTED;
    *connection = connection_;
    return ERROR_SUCCESS;
  }

  // Cancels only the wait: state_ stays kListening, so a client can still be taken, and the next
  // ConnectNamedPipe then gives ERROR_PIPE_CONNECTED.
  size_t CancelMore(bool anyThread, const OVERLAPPED* overlapped) override {
    OVERLAPPED* cancelled = nullptr;
    std::shared_ptr<Event> event;
    {
      std::lock_guard guard(lock_);
      // Without anyThread, only the thread that issued the connect may cancel it; a null record
      // matches whichever connect is pending.
      if (!pendingConnect_ || (!anyThread && connectThread_ != GetCurrentThreadId()) ||
          (overlapped && overlapped != pendingConnect_)) {
        return 0;
      }
      cancelled = pendingConnect_;
      event = std::move(connectEvent_);
      pendingConnect_ = nullptr;
    }
    CompleteOverlapped(cancelled, kStatusCancelled, 0, event);
    return 1;
  }

  // Empty once the handle is closed.
  std::shared_ptr<PipeListener> listener_;
  std::condition_variable connected_;
  State state_ = State::kListening;
  std::shared_ptr<PipeConnection> connection_;
  // The record of an overlapped connect still waiting, else null. Offer, Disconnect and CancelMore
  // clear it under lock_, and the one that does so completes it.
  OVERLAPPED* pendingConnect_ = nullptr;
  std::shared_ptr<Event> connectEvent_;
  DWORD connectThread_ = 0;
};

// Starts in byte read mode whatever mode the server uses; SetNamedPipeHandleState changes it. The
// connection is fixed for the life of the object, so after a server's disconnect the client has to
// open the pipe again.
class PipeClientEnd final : public PipeEnd {
 public:
  PipeClientEnd(bool overlapped, int fd)
      : PipeEnd(overlapped, false), connection_(std::make_shared<PipeConnection>(fd)) {}

  void OnHandleClosed() override {
    // Comes before Shutdown, so the reads end as cancelled and not as broken.
    reads_.Cancel(true, nullptr, kStatusCancelled);
    connection_->Shutdown();
  }

 private:
  DWORD Current(std::shared_ptr<PipeConnection>* connection) override {
    *connection = connection_;
    return ERROR_SUCCESS;
  }

  const std::shared_ptr<PipeConnection> connection_;
};

// Serves clients one after another on the acceptor thread until the destructor writes to wake_.
void PipeListener::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before accepting, so clients still in the queue do not delay the stop.
    if (fds[1].revents) return;
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) Serve(fd);
  }
}

// Owns fd until an Offer succeeds; every other way out closes it.
void PipeListener::Serve(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  char hello = 0;
  ssize_t got = 0;
  // The kernel supplies the peer's user id. A client of another user is dropped without an answer,
  // which Handshake on the other side reports as a missing pipe.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid() ||
      !ReceiveWithin(fd, &hello, 1, kHandshakeTimeoutMs, &got)) {
    close(fd);
    return;
  }
  auto instances = Instances();
  if (hello == kHelloOpen) {
    // Instances are tried in the order they were created, and the first one listening keeps the
    // client.
    for (auto& end : instances) {
      if (end->Offer(fd, defaultTimeout_)) return;
    }
  }
  bool listening = false;
  for (auto& end : instances) listening = listening || end->IsListening();
  // An open request that gets this far found no taker, so it is answered busy even if an instance
  // has begun to listen since. A probe is accepted if any instance listens, but that reserves
  // nothing.
  char answer[5] = {hello == kHelloProbe && listening ? kAnswerAccepted : kAnswerBusy};
  std::memcpy(answer + 1, &defaultTimeout_, 4);
  send(fd, answer, sizeof answer, MSG_NOSIGNAL);
  close(fd);
}

// Connects and says hello; the answer tells whether an instance took us (kHelloOpen) or
// could (kHelloProbe). -1 with *missing when no such pipe exists.
int Handshake(const std::string& path, char hello, Answer* answer, bool* missing) {
  *missing = false;
  int fd = ConnectTo(path);
  if (fd < 0) {
    *missing = true;
    return -1;
  }
  char packet[5] = {};
  ssize_t got = 0;
  // A server that closes early, answers late or sends a short packet counts as missing, just like
  // a failed connect.
  if (send(fd, &hello, 1, MSG_NOSIGNAL) != 1 || !ReceiveWithin(fd, packet, sizeof packet, kHandshakeTimeoutMs, &got) ||
      got != sizeof packet) {
    close(fd);
    *missing = true;
    return -1;
  }
  answer->kind = packet[0];
  std::memcpy(&answer->defaultTimeout, packet + 1, 4);
  // The caller owns fd whatever the answer says. After an accepted kHelloOpen it is the pipe
  // connection itself; otherwise it only needs closing.
  return fd;
}

// The limit counts UTF-8 bytes, not characters: a name of 200 two-byte letters takes 400 and is
// refused.
bool ValidPipeName(const std::string& name) {
  return !name.empty() && name.find('\\') == std::string::npos && name.size() <= 256;
}

// Checks the arguments, finds or makes the listener for the name, and adds one instance to it. The
// first instance in this process binds the socket; later ones share it. The last error is set on
// success too.
HANDLE CreatePipeServer(const std::u16string& fullName, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD defaultTimeout) {
  ParsedName parsed = ParseName(fullName);
  if (parsed.kind != NameKind::kPipe || !ValidPipeName(parsed.pipe)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // PIPE_ACCESS_DUPLEX is the inbound and outbound bits together, so this test asks for at least
  // one of them. Reading by message needs a pipe of message type.
  if (maxInstances == 0 || maxInstances > PIPE_UNLIMITED_INSTANCES || (openMode & PIPE_ACCESS_DUPLEX) == 0 ||
      ((pipeMode & PIPE_READMODE_MESSAGE) && !(pipeMode & PIPE_TYPE_MESSAGE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string error;
  if (!hostlink::EnsureRuntimeDirectory(hostlink::RuntimeDirectory(), &error)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = PipePath(parsed.pipe);
  sockaddr_un address;
  if (std::string unused; !hostlink::FillSocketAddress(path, &address, &unused)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }

  Listeners& all = AllListeners();
  // Held to the end, so two threads creating the same name cannot both bind the socket.
  std::lock_guard guard(all.lock);
  // A new name gets an empty entry here, which the failures below must erase; an empty one left
  // behind would stay in the map with no listener.
  auto& listener = all.byPath[path];
  if (listener && (openMode & FILE_FLAG_FIRST_PIPE_INSTANCE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (!listener) {
    // Another process's pipe of the same name answers; a leftover socket file does not.
    int probe = ConnectTo(path);
    if (probe >= 0) {
      close(probe);
      all.byPath.erase(path);
      SetLastError(ERROR_PIPE_BUSY);
      return INVALID_HANDLE_VALUE;
    }
    // bind fails when the file exists, so a leftover one has to go first.
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    fchmod(fd, 0600);
    // Clients cannot connect before listen, so the file already has mode 0600 when the first one
    // can get in.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 16) != 0) {
      // errno is read before close, which may change it.
      SetLastError(ErrnoToWin32(errno));
      close(fd);
      all.byPath.erase(path);
      return INVALID_HANDLE_VALUE;
    }
    listener = std::make_shared<PipeListener>(fd, path, maxInstances,
                                              defaultTimeout ? defaultTimeout : kDefaultPipeTimeoutMs);
  }
  auto end = std::make_shared<PipeServerEnd>((openMode & FILE_FLAG_OVERLAPPED) != 0,
                                             (pipeMode & PIPE_READMODE_MESSAGE) != 0, listener);
  // Can fail only for an existing listener, since a new one has room for at least one instance.
  if (!listener->AddInstance(end)) {
    SetLastError(ERROR_PIPE_BUSY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(end);
}

// Probes every 5 ms until an instance listens or the time is up. Success reserves nothing: another
// client may take the instance before the caller opens it.
BOOL WaitForPipe(const std::u16string& fullName, DWORD timeout) {
  ParsedName parsed = ParseName(fullName);
  if (parsed.kind != NameKind::kPipe || !ValidPipeName(parsed.pipe)) return Fail(ERROR_INVALID_NAME);
  const std::string path = PipePath(parsed.pipe);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    Answer answer{};
    bool missing = false;
    int fd = Handshake(path, kHelloProbe, &answer, &missing);
    if (missing) return Fail(ERROR_FILE_NOT_FOUND);
    close(fd);
    if (answer.kind == kAnswerAccepted) return TRUE;
    // The server's default comes with the answer, so it is known only after a probe. With a
    // default of 50, the first busy answer at or after 50 ms ends the wait.
    const DWORD limit = timeout == NMPWAIT_USE_DEFAULT_WAIT ? answer.defaultTimeout : timeout;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (limit != NMPWAIT_WAIT_FOREVER && waited >= std::chrono::milliseconds(limit)) return Fail(ERROR_SEM_TIMEOUT);
    Sleep(5);
  }
}

// Null, with the last error set, for a client end or any other kind of handle; callers then just
// return FALSE.
std::shared_ptr<PipeServerEnd> ServerEndOf(HANDLE handle) {
  auto end = std::dynamic_pointer_cast<PipeServerEnd>(LookupHandle(handle));
  if (!end) SetLastError(ERROR_INVALID_HANDLE);
  return end;
}

// A null pointer gives an empty name, which CreatePipeServer and WaitForPipe refuse as invalid.
std::u16string AnsiName(LPCSTR name) {
  std::u16string wide;
  if (name) DecodeText(CP_ACP, name, false, &wide);
  return wide;
}

// One write and one read on the calling thread. Passing no record makes the read block even on an
// end opened for overlapped use. A reply longer than outSize gives FALSE with ERROR_MORE_DATA, and
// its start is in out.
BOOL Transact(HANDLE pipe, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD read) {
  auto end = std::dynamic_pointer_cast<PipeEnd>(LookupHandle(pipe));
  if (!end) return Fail(ERROR_INVALID_HANDLE);
  if (!end->messageMode()) return Fail(ERROR_BAD_PIPE);
  DWORD written = 0;
  if (!end->Write(in, inSize, &written, nullptr)) return FALSE;
  return end->Read(out, outSize, read, nullptr);
}

BOOL CallPipe(const std::u16string& name, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD read,
              DWORD timeout) {
  if (!WaitForPipe(name, timeout)) return FALSE;
  HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The open can fail although the wait succeeded, if another client was quicker.
  if (pipe == INVALID_HANDLE_VALUE) return FALSE;
  // A new client end reads in byte mode, which Transact refuses.
  DWORD mode = PIPE_READMODE_MESSAGE;
  BOOL ok = SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) && Transact(pipe, in, inSize, out, outSize, read);
  // Saved because closing the handle may change the last error.
  const DWORD error = GetLastError();
  // Drops the rest of a reply that did not fit; the caller has its first outSize bytes and gets
  // ERROR_MORE_DATA.
  CloseHandle(pipe);
  SetLastError(ok ? ERROR_SUCCESS : error);
  return ok;
}

}  // namespace

HANDLE OpenPipeClient(const std::string& name, DWORD, DWORD flags) {
  if (!ValidPipeName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  Answer answer{};
  bool missing = false;
  int fd = Handshake(PipePath(name), kHelloOpen, &answer, &missing);
  if (missing || answer.kind != kAnswerAccepted) {
    // A busy answer leaves a descriptor to close, a missing pipe does not.
    if (fd >= 0) close(fd);
    SetLastError(missing ? ERROR_FILE_NOT_FOUND : ERROR_PIPE_BUSY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  // The client end's PipeConnection owns fd from here on and closes it.
  return InsertHandle(std::make_shared<PipeClientEnd>((flags & FILE_FLAG_OVERLAPPED) != 0, fd));
}

}  // namespace win32

using namespace win32;

extern "C" HANDLE WINAPI CreateNamedPipeA(LPCSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                                          DWORD, DWORD, DWORD nDefaultTimeOut, LPSECURITY_ATTRIBUTES) {
  return CreatePipeServer(AnsiName(lpName), dwOpenMode, dwPipeMode, nMaxInstances, nDefaultTimeOut);
}

extern "C" HANDLE WINAPI CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances,
                                          DWORD, DWORD, DWORD nDefaultTimeOut, LPSECURITY_ATTRIBUTES) {
  return CreatePipeServer(lpName ? lpName : u"", dwOpenMode, dwPipeMode, nMaxInstances, nDefaultTimeOut);
}

extern "C" BOOL WINAPI ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped) {
  auto end = ServerEndOf(hNamedPipe);
  return end ? end->Connect(lpOverlapped) : FALSE;
}

extern "C" BOOL WINAPI DisconnectNamedPipe(HANDLE hNamedPipe) {
  auto end = ServerEndOf(hNamedPipe);
  // Passing true sends the client the notice, so it can tell a disconnect from a closed handle.
  return end ? end->Disconnect(true) : FALSE;
}

extern "C" BOOL WINAPI WaitNamedPipeA(LPCSTR lpNamedPipeName, DWORD nTimeOut) {
  return WaitForPipe(AnsiName(lpNamedPipeName), nTimeOut);
}

extern "C" BOOL WINAPI WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut) {
  return WaitForPipe(lpNamedPipeName ? lpNamedPipeName : u"", nTimeOut);
}

extern "C" BOOL WINAPI SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD, LPDWORD) {
  auto end = std::dynamic_pointer_cast<PipeEnd>(LookupHandle(hNamedPipe));
  if (!end) return Fail(ERROR_INVALID_HANDLE);
  // A null lpMode leaves the read mode as it is. A value of 0 is valid and switches back to byte
  // mode.
  if (lpMode) {
    if (*lpMode & ~(PIPE_READMODE_MESSAGE | PIPE_NOWAIT)) return Fail(ERROR_INVALID_PARAMETER);
    if (*lpMode & PIPE_NOWAIT) return Fail(ERROR_NOT_SUPPORTED);
    end->SetMessageMode((*lpMode & PIPE_READMODE_MESSAGE) != 0);
  }
  return TRUE;
}

// Works on either end. With nothing waiting it succeeds with counts of zero; on failure the output
// values are left as they were.
extern "C" BOOL WINAPI PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                                     LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage) {
  auto end = std::dynamic_pointer_cast<PipeEnd>(LookupHandle(hNamedPipe));
  if (!end) return Fail(ERROR_INVALID_HANDLE);
  return end->Peek(lpBuffer, nBufferSize, lpBytesRead, lpTotalBytesAvail, lpBytesLeftThisMessage);
}

extern "C" BOOL WINAPI TransactNamedPipe(HANDLE hNamedPipe, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                                         DWORD nOutBufferSize, LPDWORD lpBytesRead, LPOVERLAPPED lpOverlapped) {
  // The transaction ends before the call returns, even with lpOverlapped, so the record is
  // completed right here and no pending state is reported.
  DWORD read = 0;
  BOOL ok = Transact(hNamedPipe, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, &read);
  if (lpBytesRead) *lpBytesRead = read;
  if (lpOverlapped) {
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CompleteOverlapped(lpOverlapped, PipeStatus(error), read, EventOf(lpOverlapped));
    // Set again, because completing the record may have changed the last error.
    SetLastError(error);
  }
  return ok;
}

extern "C" BOOL WINAPI CallNamedPipeA(LPCSTR lpNamedPipeName, LPVOID lpInBuffer, DWORD nInBufferSize,
                                      LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesRead, DWORD nTimeOut) {
  return CallPipe(AnsiName(lpNamedPipeName), lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, lpBytesRead,
                  nTimeOut);
}

extern "C" BOOL WINAPI CallNamedPipeW(LPCWSTR lpNamedPipeName, LPVOID lpInBuffer, DWORD nInBufferSize,
                                      LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesRead, DWORD nTimeOut) {
  return CallPipe(lpNamedPipeName ? lpNamedPipeName : u"", lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                  lpBytesRead, nTimeOut);
}
