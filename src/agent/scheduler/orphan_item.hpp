#pragma once

#include "common/result.hpp"
#include "db/sqlite.hpp"
#include "queue/repository/records.hpp"

namespace pelmarin {

// Ends a claimed item whose batch does not exist (a row deleted by hand, a damaged database):
// it fails with E_BATCH_MISSING "batch not found: {}" (the batch id) and the event
// "item.failed", durably, and the drain goes on with the next item. Left "queued", such an item
// would be claimed first by every drain and stop each one.
Status fail_item_without_batch(SqliteConnection& conn, const QueueItem& item);

}  // namespace pelmarin
