#include "tools/hostkit/words/system_error_text.h"

namespace hostkit {

std::string SystemErrorText(DWORD code, const std::string& insert) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  const std::string raw = length > 0 ? std::string(buffer, length) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  // Inserts were left as they stand ("Bad EXE format for %1."): the first is the file, if
  // given, the others are dropped.
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 1 < raw.size() && raw[i + 1] >= '1' && raw[i + 1] <= '9') {
      std::size_t end = i + 1;
      while (end < raw.size() && raw[end] >= '0' && raw[end] <= '9') ++end;
      if (raw.compare(i, end - i, "%1") == 0) text += insert;
      i = end - 1;
    } else {
      text += raw[i] == '\r' || raw[i] == '\n' ? ' ' : raw[i];
    }
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  const std::string codeText = "error " + std::to_string(code);
  return text.empty() ? codeText : text + " (" + codeText + ")";
}

}  // namespace hostkit
