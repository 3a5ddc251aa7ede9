#pragma once

// The catalog texts, one row per key: {key, English, Simplified Chinese}, sorted by key
// (byte order). Blanks at either end belong to the text. Placeholders ("{}", "{count}", ...)
// must appear in both columns; a Chinese text may order named placeholders differently.

#include <array>
#include <string_view>

namespace pelmarin::catalog_detail {

struct CatalogEntry {
    std::string_view key;
    std::string_view english;
    std::string_view chinese;
};

inline constexpr std::array kCatalog = {
    CatalogEntry{"cli.undo_complete", "Undo complete: {} deleted, {} skipped.", "撤销完成: {} 已删除, {} 已跳过。"},
    CatalogEntry{"explorer.menu_title", "Pelmarin", "Pelmarin"},
    CatalogEntry{"explorer.sub_import", "Import", "导入处理"},
    CatalogEntry{"toast.finish_failures_single", "Import finished with {count} failure(s) after rule {rule}.", "导入完成，规则 {rule} 后有 {count} 个失败。"},
    CatalogEntry{"tui.on", "On", "开"},
    CatalogEntry{"tui.tab_import", "Import", "导入设置"},
};

}  // namespace pelmarin::catalog_detail
