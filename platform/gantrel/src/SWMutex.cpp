// Named mutexes as lock files in the user's runtime folder; a lock left by a
// process that died is taken over.
#include <SWMutex.h>

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <unistd.h>

// Creates a per-user lock file for a named mutex and reports a Windows-style error number, with 0
// meaning that this object now holds the lock until it is destroyed.
#define ERROR_ALREADY_EXISTS_SW 183u
#define ERROR_ACCESS_DENIED_SW 5u
#define ERROR_INVALID_NAME_SW 123u

namespace {

QString LockFolder() {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base.isEmpty()) base = QDir::tempPath() + QStringLiteral("/quill-%1").arg(getuid());
  return base + QStringLiteral("/quill-mutex");
}

}  // namespace

SWMutex::SWMutex(const char* pszName) : m_Name(pszName ? pszName : "") {}

SWMutex::~SWMutex() = default;

DWORD SWMutex::dwCreate(DWORD) {
  QString name = QString::fromStdString(m_Name);
  // The name becomes part of a file name, so separators that could lead to another folder are
  // refused.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
    return ERROR_INVALID_NAME_SW;
  }
  QDir folder;
  if (!folder.mkpath(LockFolder())) return ERROR_ACCESS_DENIED_SW;
  QFile::setPermissions(LockFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  m_pLock = std::make_unique<QLockFile>(LockFolder() + QLatin1Char('/') + name + QStringLiteral(".lock"));
  // Zero turns off expiry by age, so a lock held for days stays valid while its process lives.
  m_pLock->setStaleLockTime(0);
  if (m_pLock->tryLock(0)) return 0;
  return m_pLock->error() == QLockFile::LockFailedError ? ERROR_ALREADY_EXISTS_SW : ERROR_ACCESS_DENIED_SW;
}
