-- The test session plays through the null sink and the loopback source of its own PipeWire
-- configuration only: the machine's sound cards and cameras stay out of it.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
