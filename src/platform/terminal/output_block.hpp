#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class OutputSpool;

enum class Stream { kOut, kErr };

// One folder's output in a concurrent run: log lines and console text held in the order they
// were written, then written out whole so that nothing of another folder comes between.
class OutputBlock {
  public:
    void add(Stream stream, std::string_view text);
    // A spooled output stays in its spool until the block is written: held outputs of many
    // folders never sit in the heap.
    void add(Stream stream, std::shared_ptr<const OutputSpool> spool);
    bool empty() const { return chunks_.empty(); }
    // Writes every chunk to its stream, in order, and flushes. Call from one thread at a time.
    void write_out() const;

  private:
    struct Chunk {
        Stream stream;
        std::string text;
        std::shared_ptr<const OutputSpool> spool;  // written after text, when set
    };
    std::vector<Chunk> chunks_;
};

// Held while a block is written out: a line written from another thread straight to the
// streams (a step's heartbeat) takes it too, so it never lands inside a block.
std::mutex& whole_blocks_mutex();

// The calling thread's block (its WorkerScope's), or nullptr when its output goes straight to
// the streams.
OutputBlock* collecting_block();

}  // namespace platform
