// Conditions and template texts come from a hand-edited configuration: any bytes must give an
// answer, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "processor/template/condition.hpp"
#include "processor/template/render.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pelmarin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    static const TemplateContext context = [] {
        TemplateContext c;
        c.source_path = "/in/x.md";
        c.source_name = "x.md";
        c.sha256 = "abc";
        c.target_name = "Main";
        c.batch_id = "b1";
        c.file_ext = "md";
        c.file_size = 2000;
        return c;
    }();

    const auto tokens = tokenize_condition(text);
    const bool holds = evaluate_condition(text, context);
    if (holds && !tokens) std::abort();  // a condition that does not tokenize is false

    const std::string rendered = render_conditionals(text, context);
    // Without an opening tag nothing changes.
    if (text.find("{{#if ") == std::string_view::npos && rendered != text) std::abort();
    (void)render_template_text(text, context);
    return 0;
}
