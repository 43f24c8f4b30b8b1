// The system calls of an atomic replace on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "atomic_file.hpp"

namespace charvex {
namespace {

// The system's own wording of an error code, in UTF-8, without the trailing line break.
Error system_error(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    if (size > 0) {
      text.resize(static_cast<std::size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size,
                          nullptr, nullptr);
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return Error{text};
}

HANDLE handle_of(FileHandle file) {
  return reinterpret_cast<HANDLE>(file.value);
}

class Win32FileOps final : public FileOps {
 public:
  Result<std::optional<FileHandle>> create_new(const std::filesystem::path& path) override {
    // Not shared: nobody reads a half-written temporary file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      return std::optional<FileHandle>(FileHandle{reinterpret_cast<std::intptr_t>(file)});
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
      return std::optional<FileHandle>();
    return system_error(error);
  }

  Result<std::size_t> write_some(FileHandle file, std::string_view bytes) override {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD written = 0;
    if (!WriteFile(handle_of(file), bytes.data(), chunk, &written, nullptr))
      return system_error(GetLastError());
    return static_cast<std::size_t>(written);
  }

  Status flush(FileHandle file) override {
    if (!FlushFileBuffers(handle_of(file))) return system_error(GetLastError());
    return {};
  }

  Status close(FileHandle file) override {
    if (!CloseHandle(handle_of(file))) return system_error(GetLastError());
    return {};
  }

  // A reader that holds the target open without sharing its deletion (an editor, a virus
  // scanner) makes the move fail. Such holds are usually short, so the move is tried a few
  // times before the replace gives up and leaves the old file as it was. WRITE_THROUGH
  // returns only once the move is on the disk, which makes flush_folder unnecessary.
  Status rename_over(const std::filesystem::path& from,
                     const std::filesystem::path& to) override {
    constexpr int attempts = 5;
    DWORD error = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      if (MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
      error = GetLastError();
      if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
          error != ERROR_LOCK_VIOLATION)
        break;
      Sleep(10);
    }
    return system_error(error);
  }

  void flush_folder(const std::filesystem::path&) override {}
};

}  // namespace

FileOps& system_file_ops() {
  static Win32FileOps ops;
  return ops;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t limit) {
  // Shared for writing and deletion, so that a replace by another copy of the program can go
  // on while this reads; a folder cannot be opened this way at all.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return system_error(GetLastError());
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};
  // Pipes and consoles are not disk files, and reading them could wait for ever.
  if (GetFileType(file) != FILE_TYPE_DISK) return Error{"not a regular file"};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return system_error(GetLastError());
  const auto too_large = [limit] {
    return Error{"larger than " + std::to_string(limit) + " bytes"};
  };
  if (static_cast<std::uintmax_t>(size.QuadPart) > limit) return too_large();

  std::string text;
  text.reserve(static_cast<std::size_t>(size.QuadPart));
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) return system_error(GetLastError());
    if (got == 0) break;
    // The file may have grown since it was measured.
    text.append(chunk, got);
    if (text.size() > limit) return too_large();
  }
  return text;
}

}  // namespace charvex
