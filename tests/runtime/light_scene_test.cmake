# The scoring stage opens its MJPEG stream on the fixed port 8088 on first use.
set(TEST_PROPERTIES RESOURCE_LOCK fixed_ports)
