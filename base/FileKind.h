#pragma once
// What a path names, asked before a file is opened for reading: only a
// regular file is read, so that a FIFO (whose open waits for a writer that
// may never come), a device (/dev/zero never ends), a socket or a folder is
// refused at once.
#include <filesystem>
#include <string>
#include <system_error>

namespace kv27 {

enum class FileKind { kAbsent, kRegular, kFolder, kFifo, kSocket, kDevice, kOther };

// The kind of what `path` names, links followed (a dangling link is
// kAbsent). When the system could not tell (no permission to look, for
// one), `ec` holds its reason and the kind is kOther; for a path that names
// nothing it holds the reason too.
inline FileKind KindOfFile(const std::filesystem::path& path, std::error_code& ec) {
  namespace fs = std::filesystem;
  const fs::file_status status = fs::status(path, ec);
  switch (status.type()) {
    case fs::file_type::not_found: return FileKind::kAbsent;
    case fs::file_type::regular: return FileKind::kRegular;
    case fs::file_type::directory: return FileKind::kFolder;
    case fs::file_type::fifo: return FileKind::kFifo;
    case fs::file_type::socket: return FileKind::kSocket;
    case fs::file_type::character:
    case fs::file_type::block: return FileKind::kDevice;
    default: return FileKind::kOther;
  }
}

// What a kind that is not read is, after "it is ": "a FIFO, not a file".
inline std::string NotAFileText(FileKind kind) {
  switch (kind) {
    case FileKind::kFolder: return "a folder, not a file";
    case FileKind::kFifo: return "a FIFO, not a file";
    case FileKind::kSocket: return "a socket, not a file";
    case FileKind::kDevice: return "a device, not a file";
    default: return "not a regular file";
  }
}

}  // namespace kv27
