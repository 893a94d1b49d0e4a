#include "steps/shared_resources.hpp"

std::mutex& terraform_init_lock() {
    static std::mutex lock;
    return lock;
}

std::mutex& dns_tool_lock() {
    static std::mutex lock;
    return lock;
}
