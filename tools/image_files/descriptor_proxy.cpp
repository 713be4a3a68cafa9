/*
 * Gives OpenImageIO a file interface over a descriptor that is already open. The sequential calls
 * run through the positioned ones at `m_pos` and advance it by the bytes actually moved, so a
 * short transfer leaves the position right.
 */
#include "tools/image_files/descriptor_proxy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace morix {

DescriptorProxy::DescriptorProxy(const std::string& path, int fd) : IOProxy(path, Write), fd_(fd) {}

size_t DescriptorProxy::read(void* buffer, size_t size) {
  const size_t n = pread(buffer, size, m_pos);
  m_pos += int64_t(n);
  return n;
}

size_t DescriptorProxy::write(const void* buffer, size_t size) {
  const size_t n = pwrite(buffer, size, m_pos);
  m_pos += int64_t(n);
  return n;
}

size_t DescriptorProxy::pread(void* buffer, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd_, static_cast<char*>(buffer) + done, size - done, off_t(offset) + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file and a negative value an error; both end in a short count.
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

size_t DescriptorProxy::pwrite(const void* buffer, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pwrite(fd_, static_cast<const char*>(buffer) + done, size - done, off_t(offset) + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int none = 0;
      // The exchange succeeds only while the stored value is 0, so the first error is kept; a
      // write of zero bytes sets no errno and counts as ENOSPC.
      writeError_.compare_exchange_strong(none, n < 0 ? errno : ENOSPC);
      break;
    }
    done += size_t(n);
  }
  return done;
}

size_t DescriptorProxy::size() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? size_t(st.st_size) : 0;
}

}  // namespace morix
