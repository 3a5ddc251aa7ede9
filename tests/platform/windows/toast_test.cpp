#include "platform/toast.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace pelmarin::platform {
namespace {

using namespace std::chrono_literals;

// Where the system has no toast runtime (Wine has none), showing a toast is a failure of the step
// that failed, carrying the system's code; it must neither hang nor bring the program down. Where
// the runtime exists, the toast is shown.
TEST(Toast, ShowsTheToastOrFailsWithTheStepAndTheSystemsCode) {
    const std::vector<ToastRequest> requests = {
        {"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe",
         "<toast><visual><binding template=\"ToastGeneric\"><text id=\"1\">Title &amp; more</text>"
         "<text id=\"2\">Body</text></binding></visual></toast>",
         "Title & more", "Body", std::nullopt, std::nullopt},
        // Not a document at all.
        {"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe", "<toast", "t", "b",
         std::nullopt, std::nullopt},
    };
    for (const ToastRequest& request : requests) {
        auto shown = std::async(std::launch::async, [&] { return present_toast(request); });
        ASSERT_EQ(shown.wait_for(60s), std::future_status::ready) << request.xml;
        const Result<bool> result = shown.get();
        if (result.ok()) {
            EXPECT_TRUE(*result) << request.xml;
            EXPECT_NE(request.xml, "<toast") << "a broken document was shown";
            continue;
        }
        const std::string step = result.error().outermost_message();
        EXPECT_TRUE(step == "failed to build the toast document" || step == "failed to create the toast notifier" ||
                    step == "failed to show the toast")
            << step;
        const ErrorRoot* cause = result.error().find_cause(ErrorKind::Win32);
        ASSERT_NE(cause, nullptr) << result.error().full_message();
        EXPECT_NE(cause->code, 0) << result.error().full_message();
        EXPECT_NE(result.error().full_message().find("(os error "), std::string::npos);
    }
}

}  // namespace
}  // namespace pelmarin::platform
