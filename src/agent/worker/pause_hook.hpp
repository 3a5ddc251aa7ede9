#pragma once

#include <string_view>

namespace pelmarin {

// A test hook for the moment between an item's manifest record and its copy's real name, when
// another processor may meet the record of a copy that is not there yet. With the environment
// variable PELMARIN_TEST_PAUSE_AFTER_MANIFEST naming a file, the pipeline writes the item's id
// into that file once the record is written and goes on only when the file is removed again, so
// that a test can hold a processor exactly there (and kill it, or break its copy) without
// guessing at timing. Without the variable it does nothing.
void pause_after_manifest_insert(std::string_view item_id);

}  // namespace pelmarin
