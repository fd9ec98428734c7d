-- No Bluetooth devices in the test session (and no system bus to find them on).
bluez_monitor.enabled = false
