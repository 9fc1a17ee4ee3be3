// Copying card records from one database to another (Client.db files and the shared
// database, either way): each room keeps the later of its two check-in times, and each issue
// record is copied once, however often the copy runs (a record whose RecordId the target has
// is left out). The target takes everything in one transaction: a failure leaves it as it was.
#pragma once

#include "records/RecordStoreUnit.h"

struct TCopyCounts {
  int Rooms = 0;         // rooms in the source
  int RoomsAdded = 0;    // new to the target
  int RoomsUpdated = 0;  // the target's time was earlier
  int Records = 0;       // issue records in the source
  int RecordsAdded = 0;  // the others were in the target already
};

// Copies what Source holds into Target; throws what either store throws (Target then rolled
// back).
TCopyCounts CopyRecords(TRecordStore& Source, TRecordStore& Target);
