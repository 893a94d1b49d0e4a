#include "platform/output_block.hpp"

#include <cstdio>

namespace platform {
namespace {
thread_local OutputBlock* t_block = nullptr;
}  // namespace

void OutputBlock::add(Stream stream, std::string_view text) {
    if (text.empty()) return;
    if (!chunks_.empty() && chunks_.back().stream == stream) {
        chunks_.back().text.append(text);
    } else {
        chunks_.push_back({stream, std::string(text)});
    }
}

void OutputBlock::write_out() const {
    for (const Chunk& chunk : chunks_) {
        std::FILE* file = chunk.stream == Stream::kOut ? stdout : stderr;
        std::fwrite(chunk.text.data(), 1, chunk.text.size(), file);
        std::fflush(file);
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
