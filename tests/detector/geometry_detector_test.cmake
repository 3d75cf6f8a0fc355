# The detector opens the raw MJPEG stream on the fixed port 8081 (and scoring opens 8088).
set(TEST_PROPERTIES RESOURCE_LOCK fixed_ports)
