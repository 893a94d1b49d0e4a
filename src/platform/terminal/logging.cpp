#include "platform/terminal/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/terminal/output_block.hpp"
#include "platform/terminal/output_stream.hpp"

namespace platform {
namespace {

// spdlog names levels "info", "warning", ...; our lines carry INFO, WARNING, ERROR.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
            case spdlog::level::trace:
                name = "TRACE";
                break;
            case spdlog::level::debug:
                name = "DEBUG";
                break;
            case spdlog::level::info:
                name = "INFO";
                break;
            case spdlog::level::warn:
                name = "WARNING";
                break;
            case spdlog::level::err:
                name = "ERROR";
                break;
            case spdlog::level::critical:
                name = "CRITICAL";
                break;
            default:
                name = "NOTSET";
                break;
        }
        // dest already holds the date and the separator before the level, so the name is appended
        // to it.
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog copies a pattern formatter together with its custom flags through this; the flag has
    // no state, so a new one is as good as a copy.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<UpperLevelFlag>();
    }
};

// A line that must be seen now, not when the folder's block is written out.
thread_local bool t_straight = false;

// Standard error, flushed line by line; or the calling thread's output block while it
// collects one folder's output.
class StderrOrBlockSink final : public spdlog::sinks::base_sink<std::mutex> {
  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        if (OutputBlock* block = collecting_block(); block != nullptr && !t_straight) {
            block->add(Stream::kErr, std::string_view(formatted.data(), formatted.size()));
            return;
        }
        if (t_straight && collecting_block() != nullptr) {
            // Never inside another folder's block being written out.
            const std::lock_guard whole(whole_blocks_mutex());
            write_stream(Stream::kErr, std::string_view(formatted.data(), formatted.size()));
            return;
        }
        write_stream(Stream::kErr, std::string_view(formatted.data(), formatted.size()));
    }
    void flush_() override {}
};

std::shared_ptr<spdlog::logger> make_logger() {
    auto sink = std::make_shared<StderrOrBlockSink>();
    auto logger = std::make_shared<spdlog::logger>("tfrunner", sink);
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flag is added before set_pattern(), because the pattern is compiled there and '*' must
    // be known by then.
    formatter->add_flag<UpperLevelFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e - %* - %v");
    logger->set_formatter(std::move(formatter));
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    return logger;
}

spdlog::logger& logger() {
    // A local static is initialised once even when several threads log first at the same time.
    static std::shared_ptr<spdlog::logger> instance = make_logger();
    return *instance;
}

}  // namespace

void setup_logging() {
    (void)logger();
}

void log_info(std::string_view message) {
    logger().log(spdlog::level::info, message);
}
void log_warning(std::string_view message) {
    logger().log(spdlog::level::warn, message);
}
void log_error(std::string_view message) {
    logger().log(spdlog::level::err, message);
}

void log_info_now(std::string_view message) {
    t_straight = true;
    logger().log(spdlog::level::info, message);
    t_straight = false;
}

}  // namespace platform
