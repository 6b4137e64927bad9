// Registers nothing until the record extension lands.
#include "extensions/record/record.h"

void RecordExtensionInit() {}
