/*
 * Returns the version and commit text compiled into the binary.
 */
#include "app/build_info.hpp"

std::string_view tfrunner_version() {
    return TFRUNNER_VERSION;
}

std::string_view tfrunner_commit() {
    return
#include "build_commit.inc"
        ;
}
