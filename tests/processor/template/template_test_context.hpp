/*
 * Builds the fixed context that the template tests share and adjust.
 */
#pragma once

#include "processor/template/template_context.hpp"

namespace pelmarin::testing {

using namespace std::chrono;

// x.md of 2000 bytes, imported at noon UTC.
inline TemplateContext sample_context() {
    TemplateContext c;
    c.source_path = "C:/in/x.md";
    c.source_name = "x.md";
    c.sha256 = "abc123";
    c.target_name = "Main";
    c.batch_id = "batch-1";
    c.file_ext = "md";
    // In file_size_kb this is 2, as 2000 / 1024 is about 1.95 and rounds up.
    c.file_size = 2000;
    c.imported_at = sys_days{2024y / 3 / 5} + 12h + 34min + 56s + 120ms;
    return c;
}

}  // namespace pelmarin::testing
