#include "app/app.hpp"
#include "platform/terminal/standard_streams.hpp"

int main(int argc, char** argv) {
    // Before anything else opens a descriptor.
    if (!platform::ensure_standard_descriptors()) return 1;
    return run_app(argc, argv);
}
