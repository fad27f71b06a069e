// FormatMessage from the system's message table: the texts of the Win32 error codes this
// layer and its programs return, in English, each ending with "\r\n" as Windows' do.
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>


namespace {

// Pairs an error code with its text. The texts are string literals, so pointers to them stay valid
// for the whole run and can be passed on without copying.
struct SystemMessage {
  DWORD code;
  const char* text;
};

// Entries carry no line end, since WithLineEnd adds it. Texts must stay ASCII, because
// FormatMessageW widens them one byte at a time. The order has no effect on the result as long as
// each code is listed once; with a duplicate, the earlier entry would win.
constexpr SystemMessage kSystemMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_ACCESS, "The access code is invalid."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_BAD_COMMAND, "The device does not recognize the command."},
    {ERROR_CRC, "Data error (cyclic redundancy check)."},
    {ERROR_BAD_LENGTH, "The program issued a command but the command length is incorrect."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION, "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_DEV_NOT_EXIST, "The specified network resource or device is no longer available."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_OPEN_FAILED, "The system cannot open the device or file specified."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_BAD_PIPE, "The pipe state is invalid."},
    {ERROR_PIPE_BUSY, "All pipe instances are busy."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_PIPE_NOT_CONNECTED, "No process is on the other end of the pipe."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."},
    {ERROR_MR_MID_NOT_FOUND, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_INVALID_ADDRESS, "Attempt to access invalid address."},
    {ERROR_PIPE_CONNECTED, "There is a process on other end of the pipe."},
    {ERROR_PIPE_LISTENING, "Waiting for a process to open the other end of the pipe."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_IO_INCOMPLETE, "Overlapped I/O event is not in a signaled state."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_NO_SYSTEM_RESOURCES, "Insufficient system resources exist to complete the requested service."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_DEVICE_REMOVED, "The device has been removed."},
    {ERROR_INVALID_USER_BUFFER, "The supplied user buffer is not valid for the requested operation."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."},
};

// Scans the table from the top and gives the literal itself, not a copy. Null means the code isn't
// listed; ERROR_SUCCESS, though zero, is listed and has a text.
const char* FindSystemMessage(DWORD code) {
  for (const SystemMessage& message : kSystemMessages) {
    if (message.code == code) return message.text;
  }
  return nullptr;
}

// The message with its line end, or null after setting the error FormatMessage reports.
const char* SystemText(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD nSize, LPVOID lpBuffer) {
  // FORMAT_MESSAGE_IGNORE_INSERTS is accepted but makes no difference here: placeholders such as
  // %1 are copied as they stand in either case.
  const DWORD kSupported = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // Any flag outside the two supported ones is refused, not ignored. With
  // FORMAT_MESSAGE_ALLOCATE_BUFFER, for one, lpBuffer is really the address of a pointer, and
  // writing text there would overwrite the caller's memory. In numbers, 0x1300 & ~0x1200 leaves
  // 0x100, so that call fails, while 0x1000 and 0x1200 pass. These checks also guarantee
  // CopyMessage a non-null buffer with room for at least one character.
  if ((dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (dwFlags & ~kSupported) != 0 || lpSource != nullptr ||
      lpBuffer == nullptr || nSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const char* text = FindSystemMessage(dwMessageId);
  // Set only for an unlisted code; when a text is found, the last error is left as it was.
  if (text == nullptr) SetLastError(ERROR_MR_MID_NOT_FOUND);
  return text;
}

// Copies `text` and "\r\n" into a buffer of nSize characters; 0 with 122 when it doesn't fit.
template <typename Char>
DWORD CopyMessage(std::basic_string_view<Char> text, Char* lpBuffer, DWORD nSize) {
  // The extra 1 is the terminator. "Access is denied." has 17 characters, 19 with its line end, so
  // an nSize of 20 fits and 19 fails. On failure the buffer isn't touched: the message is never
  // cut short.
  if (text.size() + 1 > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), lpBuffer);
  // The view's length doesn't include a terminator, so it is written separately, in the place the
  // size check reserved.
  lpBuffer[text.size()] = 0;
  // The count leaves out the terminator. It can't be 0 here, as each message has at least its two
  // line-end characters, so callers can take 0 as failure.
  return static_cast<DWORD>(text.size());
}

// Builds a new string, which the caller must keep in a variable while a view of it is in use.
std::string WithLineEnd(const char* text) { return std::string(text) + "\r\n"; }

}  // namespace

extern "C" {

// The language and argument parameters are unnamed because they have no effect: the text is the
// same for every language, and no inserts are filled in. SystemText does the checking and sets the
// error, so a null from it just becomes 0.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                            va_list*) {
  const char* text = SystemText(dwFlags, lpSource, dwMessageId, nSize, lpBuffer);
  if (text == nullptr) return 0;
  const std::string line = WithLineEnd(text);
  // The view is made explicitly because the template can't deduce Char from a std::string.
  return CopyMessage(std::string_view(line), lpBuffer, nSize);
}

// Follows the same path as FormatMessageA up to the finished line, then widens it. nSize and the
// result count 16-bit characters, not bytes: the 19 characters of "Access is denied." with its
// line end need 40 bytes including the terminator.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize,
                            va_list*) {
  const char* text = SystemText(dwFlags, lpSource, dwMessageId, nSize, lpBuffer);
  if (text == nullptr) return 0;
  const std::string line = WithLineEnd(text);
  const std::u16string wide(line.begin(), line.end());  // the table is ASCII
  // The cast gives the buffer the same character type as the view, so that both arguments deduce
  // one Char.
  return CopyMessage(std::u16string_view(wide), reinterpret_cast<char16_t*>(lpBuffer), nSize);
}

}  // extern "C"
