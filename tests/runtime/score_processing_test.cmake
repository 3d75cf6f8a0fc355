# The scoring stage opens its MJPEG stream on the fixed port 8088 on first use, in every mode.
set(TEST_PROPERTIES RESOURCE_LOCK fixed_ports)
