#include "service/service_watcher.hpp"

namespace pelmarin::service {

Result<std::thread> start_service_watcher(const std::filesystem::path& app_data_dir, const StopFlag& stop_flag) {
    (void)app_data_dir;
    (void)stop_flag;
    return ErrorChain::message("the directory watcher is not available in this build");
}

}  // namespace pelmarin::service
