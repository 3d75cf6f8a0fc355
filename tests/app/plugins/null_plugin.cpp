// Test plug-in whose "create_detector" hands back no detector.
#include "app/detector_interface.h"

extern "C" DetectorInterface* create_detector(bool, int, int, int) { return nullptr; }
