// Test plug-in whose "create_detector" hands back no detector.
#include "common/detector_interface.h"

extern "C" DetectorInterface* create_detector(bool, int, int, int) { return nullptr; }
