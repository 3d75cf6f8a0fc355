# Debug judgements open the board-state MJPEG streams on the fixed ports 8084 to 8087.
set(TEST_PROPERTIES RESOURCE_LOCK fixed_ports)
