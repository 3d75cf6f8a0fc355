# Debug mode opens the motion MJPEG streams on the fixed ports 8082 and 8083.
set(TEST_PROPERTIES RESOURCE_LOCK fixed_ports)
