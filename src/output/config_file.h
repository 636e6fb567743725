// data/config.ac: the configuration record of the run in a directory.
#pragma once

// Writes data/config.ac; 1 on success, 0 (reported and counted as lost
// output) when the file cannot be written.
int write_config_record();
