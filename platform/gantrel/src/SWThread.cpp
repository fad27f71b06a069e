// The periodic worker.
#include <SWThread.h>

#include <chrono>

// Runs a callback on a worker thread once per period until it returns nonzero or Stop is called.
// m_Lock guards the settings and flags, and m_Wake cuts the wait short; the callback must be set
// before dwStart.
#define ERROR_INVALID_PARAMETER_SW 87u
#define ERROR_BUSY_SW 170u

SWThread::~SWThread() {
  Stop();
  if (m_Thread.joinable()) m_Thread.detach();  // deleted by its own callback: the worker ends on its own
}

void SWThread::SetPeriod(DWORD dwMilliseconds) {
  std::lock_guard guard(m_Lock);
  m_dwPeriod = dwMilliseconds;
}

void SWThread::SetContext(void* pContext) {
  std::lock_guard guard(m_Lock);
  m_pContext = pContext;
}

void SWThread::SetCallback(SWTHREADPROC pCallback) {
  std::lock_guard guard(m_Lock);
  m_pCallback = pCallback;
}

DWORD SWThread::dwStart() {
  std::unique_lock guard(m_Lock);
  if (!m_pCallback) return ERROR_INVALID_PARAMETER_SW;
  if (m_blRunning) return ERROR_BUSY_SW;
  // Assigning to a joinable std::thread ends the program, so a finished worker is joined first.
  if (m_Thread.joinable()) {
    guard.unlock();
    m_Thread.join();  // a worker that ended by itself
    guard.lock();
  }
  m_blStop = false;
  m_blRunning = true;
  m_Thread = std::thread([this] { _Run(); });
  return 0;
}

void SWThread::Stop() {
  {
    std::lock_guard guard(m_Lock);
    m_blStop = true;
  }
  m_Wake.notify_all();
  // A callback may call Stop, and a thread cannot join itself.
  if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

BOOL SWThread::blIsRunning() const {
  std::lock_guard guard(m_Lock);
  return m_blRunning;
}

void SWThread::_Run() {
  std::unique_lock guard(m_Lock);
  while (!m_blStop) {
    auto period = std::chrono::milliseconds(m_dwPeriod);
    // The wait comes first: with period 500 the first call happens about 500 ms after the start.
    if (m_Wake.wait_for(guard, period, [this] { return m_blStop; })) break;
    SWTHREADPROC callback = m_pCallback;
    void* context = m_pContext;
    // Unlocked so that the callback can use the setters or Stop.
    guard.unlock();
    DWORD result = callback(context);
    guard.lock();
    if (result != 0) break;
  }
  m_blRunning = false;
}
