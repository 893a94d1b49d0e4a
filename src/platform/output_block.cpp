/*
 * Keeps output for both streams as one ordered list of chunks, so that write_out replays it in the
 * order it was added, while CollectOutput scopes nest per thread by putting back the block they
 * replaced.
 */
#include "platform/output_block.hpp"

#include <cstdio>

#include "platform/output_spool.hpp"

namespace platform {
namespace {
thread_local OutputBlock* t_block = nullptr;
}  // namespace

void OutputBlock::add(Stream stream, std::string_view text) {
    if (text.empty()) return;
    // A spool chunk takes no later text, because write_out puts a chunk's text before its spool
    // and the order would be reversed.
    if (!chunks_.empty() && chunks_.back().stream == stream && !chunks_.back().spool) {
        chunks_.back().text.append(text);
    } else {
        chunks_.push_back({stream, std::string(text), nullptr});
    }
}

void OutputBlock::add(Stream stream, std::shared_ptr<const OutputSpool> spool) {
    chunks_.push_back({stream, std::string(), std::move(spool)});
}

void OutputBlock::write_out() const {
    for (const Chunk& chunk : chunks_) {
        std::FILE* file = chunk.stream == Stream::kOut ? stdout : stderr;
        std::fwrite(chunk.text.data(), 1, chunk.text.size(), file);
        // The spool writes to the bare descriptor, so text still buffered in the FILE would
        // otherwise come out after it.
        std::fflush(file);
        if (chunk.spool) chunk.spool->write_to(fileno(file));
    }
}

CollectOutput::CollectOutput(OutputBlock& block) : previous_(t_block) {
    t_block = &block;
}

CollectOutput::~CollectOutput() {
    t_block = previous_;
}

OutputBlock* collecting_block() {
    return t_block;
}

}  // namespace platform
