// Standard output as a byte stream, with the write failures that end the program told apart
// from those that only lose output.
#pragma once

#include <optional>
#include <string_view>

namespace runtime {

// The run-time error a failed write becomes, or nothing when the output is just lost:
// a full disk, a quota or file size limit, or a closed pipe.
std::optional<int> errorNumberForWriteFailure(int errnoValue);


class OutputStream {
 public:
  explicit OutputStream(int fd) : fd_(fd) {}
  // Writes all of `bytes`; returns the run-time error number of a failure that must end the
  // program, or nothing (written, or lost as above).
  std::optional<int> write(std::string_view bytes);
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace runtime
