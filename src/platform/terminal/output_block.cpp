/*
 * Gathers one thread's text and spools in the order they come, then replays them stream by stream
 * under a process-wide lock.
 */
#include "platform/terminal/output_block.hpp"

#include <cstdio>

#include "platform/process/output_spool.hpp"
#include "platform/signals/worker_scope.hpp"
#include "platform/terminal/output_stream.hpp"

namespace platform {
void OutputBlock::add(Stream stream, std::string_view text) {
    if (text.empty()) return;
    // Text joins the last chunk only when that has the same stream and no spool. A chunk's spool
    // is written after its text, so text appended there would come out ahead of the spool it
    // followed.
    if (!chunks_.empty() && chunks_.back().stream == stream && !chunks_.back().spool) {
        chunks_.back().text.append(text);
    } else {
        chunks_.push_back({stream, std::string(text), nullptr});
    }
}

void OutputBlock::add(Stream stream, std::shared_ptr<const OutputSpool> spool) {
    chunks_.push_back({stream, std::string(), std::move(spool)});
}

std::mutex& whole_blocks_mutex() {
    static std::mutex instance;
    return instance;
}

void OutputBlock::write_out() const {
    const std::lock_guard whole(whole_blocks_mutex());
    for (const Chunk& chunk : chunks_) {
        write_stream(chunk.stream, chunk.text);
        if (chunk.spool) write_stream(chunk.stream, *chunk.spool);
    }
}

OutputBlock* collecting_block() {
    return worker_context().block;
}

}  // namespace platform
