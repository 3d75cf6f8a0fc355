// Reading of the runtime's command-line options into their record, and the log level they
// select.
#pragma once

#include "common/logging.h"
#include "common/runtime_options.h"

// Reads every option; an absent one keeps the record's default (a bad number or a malformed
// "--seg20" value ends the process with status 1 and a message on standard error).
RuntimeOptions readOptions(int argc, char* argv[]);

// DEBUG with debug mode, else ERROR when quiet, else INFO.
logging::LogLevel logLevelFor(const RuntimeOptions& options);
