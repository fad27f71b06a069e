/*
 * Turns the text of a parameter file into a linked chain of three-word nodes kept in one
 * process-wide vector. A parse drops the old chain, reads the whole file, cuts it into lines and
 * words, and publishes the nodes only when every line was accepted. Both exported functions hold
 * the same lock while they touch the vector, but a caller walking the chain holds none, so it must
 * not run beside another parse or clear.
 */
#include <TalvikConfig.h>

#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr DWORD kMaxFileSize = 1u << 20;

std::mutex g_Lock;
std::vector<TIcNode> g_Nodes;  // the chain of the last parse, linked in order

DWORD ReadWholeFile(const WCHAR* pwszPath, std::string* pText) {
  HANDLE hFile = CreateFileW(pwszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD dwError = 0;
  const DWORD dwSize = GetFileSize(hFile, nullptr);
  if (dwSize == INVALID_FILE_SIZE) {
    dwError = GetLastError();
  } else if (dwSize > kMaxFileSize) {
    dwError = ERROR_INVALID_DATA;
  } else {
    pText->resize(dwSize);
    DWORD dwDone = 0;
    if (!ReadFile(hFile, pText->data(), dwSize, &dwDone, nullptr)) dwError = GetLastError();
    else if (dwDone != dwSize) dwError = ERROR_READ_FAULT;
  }
  // The error was fetched above, because CloseHandle may change the thread's last error.
  CloseHandle(hFile);
  return dwError;
}

std::string_view Trim(std::string_view text) {
  // '\r' counts as blank so that files with CRLF line ends parse like those with LF.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::optional<DWORD> ParseWord(std::string_view word) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  DWORD value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  // The whole word must be used up: 12ab, a bare 0x and 4294967296 (over 32 bits) are all refused.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The words of one line without its comment; false when it is no command.
bool ParseLine(std::string_view line, std::vector<DWORD>* pWords) {
  line = Trim(line.substr(0, line.find_first_of(";#")));
  pWords->clear();
  while (!line.empty()) {
    const size_t end = line.find_first_of(" \t");
    std::optional<DWORD> word = ParseWord(line.substr(0, end));
    // A fourth word makes the line invalid; it is not dropped.
    if (!word || pWords->size() == 3) return false;
    pWords->push_back(*word);
    line = end == std::string_view::npos ? std::string_view() : Trim(line.substr(end));
  }
  return true;
}

DWORD ParseCommands(std::string_view text, std::vector<TIcNode>* pNodes) {
  std::vector<DWORD> words;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (!ParseLine(text.substr(0, end), &words)) return ERROR_INVALID_DATA;
    if (!words.empty()) {
      // A line with the single word 5 becomes 5, 0, 0.
      words.resize(3, 0);
      pNodes->push_back({nullptr, words[0], words[1], words[2]});
    }
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return 0;
}

}  // namespace

extern "C" DWORD ic_parsing_file(const WCHAR* pwszPath, TIcNode** ppFirst) {
  if (ppFirst == nullptr || pwszPath == nullptr) return ERROR_INVALID_PARAMETER;
  *ppFirst = nullptr;
  std::lock_guard guard(g_Lock);
  g_Nodes.clear();
  std::string text;
  DWORD dwError = ReadWholeFile(pwszPath, &text);
  std::vector<TIcNode> nodes;
  if (dwError == 0) dwError = ParseCommands(text, &nodes);
  if (dwError != 0) return dwError;
  g_Nodes = std::move(nodes);
  // Links are set after the last push_back, since a reallocation would leave next dangling. The
  // form i + 1 < size also holds for an empty vector, where size - 1 would wrap.
  for (size_t i = 0; i + 1 < g_Nodes.size(); ++i) g_Nodes[i].next = &g_Nodes[i + 1];
  *ppFirst = g_Nodes.empty() ? nullptr : g_Nodes.data();
  return 0;
}

extern "C" void ic_clear_list() {
  std::lock_guard guard(g_Lock);
  g_Nodes.clear();
  g_Nodes.shrink_to_fit();
}
