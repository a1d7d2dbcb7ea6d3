// A long text written in parts on two threads at once: a second thread writes some of the
// parts into memory of its own while this one writes the others straight to the writer and
// writes the second thread's parts out in their places.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/output/block.h"

namespace vyr::output::detail {

class Parts {
 public:
  // Writes part i to w on the second thread: its own failure, if any (its writes into memory
  // do not fail).
  using Writing = std::function<base::Error(std::size_t i, base::Writer& w)>;
  // count parts, theirs called for the second thread's.
  Parts(std::size_t count, Writing theirs);
  ~Parts();
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;

  std::size_t Count() const { return slot_.size(); }
  // Whether part i is the second thread's.
  bool Theirs(std::size_t i) const { return slot_[i] != kMine; }
  // Starts the thread with every signal blocked, so that signals keep going to the thread
  // that handles them; false when there is no thread to be had.
  bool Start();
  // Waits for part i (one of the second thread's) and writes it to w; err the write's
  // failure, or the part's own after what it wrote. False, with nothing written, when the
  // second thread could not write it for want of memory: that part and every part after it
  // are then the caller's.
  bool WritePart(std::size_t i, base::Writer& w, base::Error& err);

 private:
  static constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  static constexpr std::size_t kMine = 2;

  // A part's text, each write kept whole.
  struct Held final : base::Writer {
    base::Error Write(std::string_view data) override;
    void Clear();
    std::vector<Block> blocks;  // kept for the next part, their pages present
    std::size_t used = 0;       // the block being filled
    std::size_t part = kFree;   // the part it holds, under the lock
    base::Error err;            // the part's own failure
  };

  static void* main(void* self);
  void run();

  Writing theirs_;
  std::vector<std::size_t> slot_;  // per part: the held text of a part of the second thread's
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;  // under the lock: the writing ended early
  bool lost_ = false;  // under the lock: the second thread stopped for want of memory
  pthread_t thread_{};
  bool started_ = false;
  Held held_[2];
};

}  // namespace vyr::output::detail
