/*
 * Chooses the runner from the job count: above one, folders get threads; one or less, zero and
 * negatives included, stays on the calling thread.
 */
#include "flow/folder_runners.hpp"

#include "flow/inline_runner.hpp"
#include "flow/threaded_runner.hpp"

std::unique_ptr<FolderRunner> make_folder_runner(const std::vector<TerraformFolder>& folders,
                                                 RunReport& report, const FolderWork& work,
                                                 int jobs) {
    if (jobs > 1) return std::make_unique<ThreadedRunner>(folders, report, work);
    return std::make_unique<InlineRunner>(folders, report, work);
}
