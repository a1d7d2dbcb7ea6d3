// A large block of memory from the system, for text that grows long and is never moved: the
// held list's text and a long table's lines.
#pragma once

#include <cstddef>

namespace vyr::output {

// Taken from the system a part at a time instead of a page at a time.
class Block {
 public:
  Block() = default;
  explicit Block(std::size_t capacity);
  Block(Block&& o) noexcept;
  Block& operator=(Block&& o) noexcept;
  ~Block();
  char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }
  // Copies n bytes to the end of the block, which has room for them.
  void Append(const char* p, std::size_t n);
  // Makes the first n bytes present (n at most the capacity); the bytes now present.
  std::size_t Reserve(std::size_t n);
  std::size_t present() const { return present_; }
  std::size_t size = 0;
  // The largest block a text grows by. Blocks of whole huge pages (2 MB, 4 MB) take huge
  // pages where the kernel gives them.
  static constexpr std::size_t kHuge = 4 * 1024 * 1024;

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t present_ = 0;  // the bytes made present, from the start
};

}  // namespace vyr::output
