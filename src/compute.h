// The device constant table's loader.
#pragma once

// Uploads the constant part of the device constant table.
void load_dconsts();
