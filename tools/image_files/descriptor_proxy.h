#pragma once

#include <OpenImageIO/filesystem.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace morix {

// An OpenImageIO output proxy over a file descriptor that stays owned by the caller. The image library's
// writers do not all report a failed or short write (a full disk gave truncated PNG, BMP and Targa files
// that the writers called complete), so this one checks every write itself and remembers the first
// failure, which the caller asks for once the writer has closed. pread and pwrite are safe from several
// threads at once; the rest is not.
class DescriptorProxy : public OIIO::Filesystem::IOProxy {
 public:
  DescriptorProxy(const std::string& path, int fd);

  const char* proxytype() const override { return "descriptor"; }
  size_t read(void* buffer, size_t size) override;
  size_t write(const void* buffer, size_t size) override;
  size_t pread(void* buffer, size_t size, int64_t offset) override;
  size_t pwrite(const void* buffer, size_t size, int64_t offset) override;
  size_t size() const override;

  // The errno of the first write that did not take all its bytes (ENOSPC for a write that took none
  // without saying why); 0 when every write was whole.
  int WriteError() const { return writeError_.load(); }

 private:
  int fd_;
  std::atomic<int> writeError_{0};
};

}  // namespace morix
